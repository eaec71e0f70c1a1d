// Core never includes Qt Gui, Widgets or the web engine.
#include "library/Item.h"
#include "platform/UrlComponents.h"
#include <QJsonObject>
#include <QWidget> // refused
#include <QtWidgets/QLabel> // refused
#include <QColor> // refused
#include <fftw3.h>

// The shared room of the views reaches platform and Qt Widgets only: not the engine, not the
// hooks of the window, not a view room.
#include "ui/Theme.h"
#include "Theme.h"
#include "../ui/Theme.h"
#include "moc_Theme.cpp"
#include "engine/Transfer.h" // refused
#include "window/Views.h" // refused
#include "library/view/DownloadList.h" // refused
#include "platform/TextRules.h"
#include <QWidget>
#include <QtGui/QColor>

#include "engine/Transfer.h"
#include "library/Library.h"
#include "mediatools/LocalMediaJob.h" // refused
#include "browser/view/BrowserEngine.h" // refused
#include <QWebEngineView> // refused

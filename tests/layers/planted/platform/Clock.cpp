// A platform file may use Qt Core and D-Bus, never a folder above it, not even a header-only type.
#include "platform/ToolFolders.h"
#include "library/Phase.h" // refused
#include <QDBusConnection>
#include <QString>
#include <optional>
#include "../library/Item.h" // refused
#include "./ToolFolders.h"

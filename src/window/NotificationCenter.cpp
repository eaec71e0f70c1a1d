/*
 * Supplies the one process-wide centre, built on the first call to defaultCenter().
 */
#include "window/NotificationCenter.h"

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

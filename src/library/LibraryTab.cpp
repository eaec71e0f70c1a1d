/*
 * Decides which items a library tab shows; the tabs overlap, so a processed audio file matches
 * all, audio and processed alike.
 */
#include "LibraryTab.h"

#include "Item.h"

bool match(LibraryTab tab, const Item& item)
{
    switch (tab) {
    case LibraryTab::all:
        return true;
    case LibraryTab::video:
        return !item.isAudio();
    case LibraryTab::audio:
        return item.isAudio();
    case LibraryTab::playlists:
        // A channel is left out even with its playlist option set.
        return item.options.playlist && !item.isChannel();
    case LibraryTab::channels:
        return item.isChannel();
    case LibraryTab::subscriptions:
        return item.subscribed.value_or(false);
    case LibraryTab::processed:
        return item.tool.has_value();
    }
    return false;
}

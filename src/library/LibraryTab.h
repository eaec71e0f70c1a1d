/*
 * Names the filters of the library view and declares the test that tells whether an item passes
 * one.
 */
#pragma once

#include <QList>
#include <QString>
#include <optional>

struct Item;

enum class LibraryTab { all, video, audio, playlists, channels, subscriptions, processed };

QString toString(LibraryTab tab);
std::optional<LibraryTab> libraryTabFromString(const QString& text);
// In the order of the tab bar.
const QList<LibraryTab>& allLibraryTabs();
bool match(LibraryTab tab, const Item& item);

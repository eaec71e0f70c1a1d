#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <optional>

// The four audio tools, in the order of the sheet's tiles.
enum class AudioTool { removeVocals, extractVocals, extractVoice, removeEcho };

// The case name ("removeVocals"), which is what identifies a tool.
QString toString(AudioTool tool);
std::optional<AudioTool> audioToolFromString(const QString& text);
const QList<AudioTool>& allAudioTools();

// "Remove Vocals" etc.: the label of output names and tiles.
QString title(AudioTool tool);
// Works on the difference of two real stereo channels.
bool stereoRequired(AudioTool tool);
// Gives one output channel.
bool monoOutput(AudioTool tool);

inline size_t qHash(AudioTool tool, size_t seed = 0)
{
    return ::qHash(toString(tool), seed);
}

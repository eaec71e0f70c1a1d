/*
 * Gives each audio tool its case name, its label and its channel rules. The case name is the
 * tool's identity: audioToolFromString() and the header's qHash() both go through toString(), so a
 * changed string there alters parsing and hashing together.
 */
#include "AudioTool.h"

QString toString(AudioTool tool)
{
    switch (tool) {
    case AudioTool::removeVocals: return QStringLiteral("removeVocals");
    case AudioTool::extractVocals: return QStringLiteral("extractVocals");
    case AudioTool::extractVoice: return QStringLiteral("extractVoice");
    case AudioTool::removeEcho: return QStringLiteral("removeEcho");
    }
    // Reached only by a value that is none of the four cases; it yields a null string.
    return {};
}

std::optional<AudioTool> audioToolFromString(const QString& text)
{
    // Compares exactly, so "removevocals" gives nullopt.
    for (AudioTool tool : allAudioTools())
        if (toString(tool) == text)
            return tool;
    return std::nullopt;
}

const QList<AudioTool>& allAudioTools()
{
    // A new tool must be listed here too, or audioToolFromString() cannot find it.
    static const QList<AudioTool> tools = {AudioTool::removeVocals, AudioTool::extractVocals,
                                           AudioTool::extractVoice, AudioTool::removeEcho};
    return tools;
}

QString title(AudioTool tool)
{
    switch (tool) {
    case AudioTool::removeVocals: return QStringLiteral("Remove Vocals");
    case AudioTool::extractVocals: return QStringLiteral("Extract Vocals");
    case AudioTool::extractVoice: return QStringLiteral("Extract Voice");
    case AudioTool::removeEcho: return QStringLiteral("Remove Echo");
    }
    return {};
}

bool stereoRequired(AudioTool tool)
{
    return tool == AudioTool::removeVocals || tool == AudioTool::extractVocals;
}

bool monoOutput(AudioTool tool)
{
    return tool == AudioTool::extractVocals || tool == AudioTool::extractVoice;
}

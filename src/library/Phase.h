#pragma once

#include <QString>
#include <optional>

enum class Phase { waiting, running, stopping, saved, failed, stopped };

QString toString(Phase phase);
std::optional<Phase> phaseFromString(const QString& text);

// Waiting, running and stopping jobs are busy; the other three are finished.
constexpr bool isBusy(Phase phase)
{
    return phase == Phase::waiting || phase == Phase::running || phase == Phase::stopping;
}

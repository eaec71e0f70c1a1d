#pragma once

#include <QStringList>

namespace selftest {

// Runs the self-test mode for the process arguments (program path first). Returns the exit
// status: 0 when every requested step succeeded, else the status of the failed step.
int run(const QStringList& arguments, int argc, char** argv);

} // namespace selftest

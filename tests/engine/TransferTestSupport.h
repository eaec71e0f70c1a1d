#pragma once

// Helpers shared by the download job's tests: readable failure output for Qt strings and
// events, and the process-group checks behind the no-orphan tests.

#include "library/TransferEvent.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <iterator>
#include <csignal>
#include <fstream>
#include <ostream>
#include <string>
#include <sys/types.h>

inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '[';
    for (qsizetype i = 0; i < list.size(); ++i)
        *out << (i ? ", \"" : "\"") << list.at(i).toStdString() << '"';
    *out << ']';
}

inline void PrintTo(const TransferEvent& event, std::ostream* out)
{
    static const char* const kinds[] = {"title", "artist", "profile", "progress", "saved", "finished"};
    *out << kinds[int(event.kind)] << '(';
    if (event.kind == TransferEvent::Kind::finished)
        *out << (event.message ? '"' + event.message->toStdString() + '"' : std::string("none"));
    else
        *out << '"' << event.text.toStdString() << '"';
    if (event.kind == TransferEvent::Kind::progress)
        *out << ", " << (event.fraction ? std::to_string(*event.fraction) : std::string("none"));
    *out << ')';
}

namespace enginetest {

// Whether anything of the process group still lives. A member that has ended but was not
// yet reaped by whoever inherited it still answers kill(), so zombies are looked up and
// left out.
inline bool groupAlive(pid_t group)
{
    if (group < 2)
        return false;
    if (::kill(-group, 0) != 0 && errno == ESRCH)
        return false;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        entry.toInt(&number);
        if (!number)
            continue;
        // A process may end between the listing and the read; the read then fails, which
        // QFile reports as no data (a stream would throw).
        QFile in(QStringLiteral("/proc/") + entry + QStringLiteral("/stat"));
        if (!in.open(QIODevice::ReadOnly))
            continue;
        const std::string stat = in.readAll().toStdString();
        const size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        // After the name: state, parent, group.
        char state = 0;
        long parent = 0;
        long pgrp = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &parent, &pgrp) != 3)
            continue;
        if (pgrp == group && state != 'Z' && state != 'X')
            return true;
    }
    return false;
}

inline bool processAlive(pid_t pid)
{
    QFile in(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const std::string stat = in.readAll().toStdString();
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return false;
    char state = 0;
    return std::sscanf(stat.c_str() + close + 1, " %c", &state) == 1 && state != 'Z' && state != 'X';
}

} // namespace enginetest

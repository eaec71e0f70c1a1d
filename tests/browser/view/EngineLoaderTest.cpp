#include "browser/view/EngineLoader.h"

#include <QOpenGLContext>
#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// The loader hands Qt a shared OpenGL context through a function QtGui exports but declares
// only privately; the engine started after the application object draws only with it. This
// holds for the Qt the program is built with, and is checked again on any other.
TEST(EngineLoader, givesTheEngineTheSharedContextItNeedsWhenStartedLate)
{
    EXPECT_TRUE(QString::fromLatin1(qVersion()).startsWith(u"6.4."_s)) << qVersion();
    ASSERT_EQ(QOpenGLContext::globalShareContext(), nullptr);
    EXPECT_EQ(engineloader::engine(u"/nonexistent/ostrel-webengine.so"_s), nullptr);
    EXPECT_NE(QOpenGLContext::globalShareContext(), nullptr);
    EXPECT_FALSE(engineloader::loaded());
    // The first answer stands for the rest of the run.
    EXPECT_EQ(engineloader::engine(), nullptr);
}

} // namespace

// The real program, started offscreen on an ensemble file and ended through
// its Exit command (SIGTERM runs it).
#include "appfixture.h"

#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>

#include <csignal>

namespace qv::test {
namespace {

TEST_F(TAppTest, TheProgramOpensAnEnsembleFileAndQuitsThroughExit)
{
    app->Start(TStr());
    EPtr<IFileName> file = File("start.ens");
    ASSERT_TRUE(app->WriteEnsemble(*file));
    std::filesystem::path temp = folder / "tmp";
    std::filesystem::create_directories(temp);

    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TMPDIR"), QString::fromStdString(temp.string()));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(QV_PROGRAM), {QString::fromStdString(file->GetPath().Std())});
    ASSERT_TRUE(program.waitForStarted(5000));
    ASSERT_TRUE(program.waitForReadyRead(10000)) << program.readAllStandardError().toStdString();
    std::string started = program.readAllStandardOutput().toStdString();
    EXPECT_NE(started.find("Quorvel started: start.ens on no audio"), std::string::npos) << started;

    // It runs on for a second before it is asked to quit.
    EXPECT_FALSE(program.waitForFinished(1000));
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp))
        EXPECT_TRUE(entry.is_directory()) << "left behind: " << entry.path();
}

} // namespace
} // namespace qv::test

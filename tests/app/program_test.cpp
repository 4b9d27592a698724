// The real program, started offscreen on an ensemble file and ended through
// its Exit command (SIGTERM runs it), or killed and started again.
#include "appfixture.h"
#include "model/files/ensfile.h"

#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>

#include <csignal>

namespace qv::test {
namespace {

// Starts the program offscreen with its temporary and state folders in the
// test's folder; answers what it printed when it had started ("" when not).
std::string StartProgram(QProcess& program, const std::filesystem::path& folder, const QStringList& arguments)
{
    std::filesystem::create_directories(folder / "tmp");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TMPDIR"), QString::fromStdString((folder / "tmp").string()));
    env.insert(QStringLiteral("XDG_STATE_HOME"), QString::fromStdString((folder / "state").string()));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(QV_PROGRAM), arguments);
    if (!program.waitForStarted(5000) || !program.waitForReadyRead(10000))
        return {};
    return program.readAllStandardOutput().toStdString();
}

TEST_F(TAppTest, TheProgramOpensAnEnsembleFileAndQuitsThroughExit)
{
    app->Start(TStr());
    EPtr<IFileName> file = File("start.ens");
    ASSERT_TRUE(app->WriteEnsemble(*file));
    std::filesystem::path temp = folder / "tmp";

    QProcess program;
    std::string started = StartProgram(program, folder, {QString::fromStdString(file->GetPath().Std())});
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

TEST_F(TAppTest, AProgramKilledAfterAnEditOffersItsLastStateAtTheNextStart)
{
    app->Start(TStr());
    EPtr<IFileName> instrument = File("voice.ism");
    WriteModuleFile(Top(), *instrument);
    // The program's own settings: undo recorded, no audio.
    RegistryOpen(MakeStr("Quorvel 3.0"));
    RegistryWriteInt(TStr(kSettingUndoEnabled), 1);
    RegistryWriteStrId(kSettingAudioPort, MakeStr("None"));
    RegistryOpen(MakeStr("Quorvel Frame Test"));

    // Inserting the instrument from the command line is an edit: a snapshot is kept.
    QProcess killed;
    std::string started = StartProgram(killed, folder, {QString::fromStdString(instrument->GetPath().Std())});
    ASSERT_NE(started.find("Quorvel started"), std::string::npos) << killed.readAllStandardError().toStdString();
    ::kill(pid_t(killed.processId()), SIGKILL);
    ASSERT_TRUE(killed.waitForFinished(10000));

    QProcess again;
    started = StartProgram(again, folder, {});
    ASSERT_NE(started.find("Quorvel started"), std::string::npos) << again.readAllStandardError().toStdString();
    ::kill(pid_t(again.processId()), SIGTERM);
    ASSERT_TRUE(again.waitForFinished(10000));
    const std::string said = again.readAllStandardError().toStdString();
    EXPECT_NE(said.find("did not terminate correctly last time"), std::string::npos) << said;
    EXPECT_EQ(again.exitCode(), 0);
}

} // namespace
} // namespace qv::test

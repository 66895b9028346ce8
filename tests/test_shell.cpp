// The application shell: start-up sequence, coded failures, second instance, panel switching, colours,
// help, calculator and ending.

#include "app/billdatesrunner.h"
#include "app/colours.h"
#include "app/instanceguard.h"
#include "app/launcher.h"
#include "app/splash.h"
#include "app/startup.h"
#include "appfixture.h"
#include "common/instancelock.h"
#include "datacare/serverinit.h"
#include "display/busycursor.h"
#include "store/file/sqlcipher.h"
#include "store/lockwait.h"
#include "storedata.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <thread>
#include <unistd.h>

using namespace kv;
using kv::test::RunningProgram;

namespace {

// How long a wait for an event may take before the test calls it a hang: a safety net, never what is tested
// (the splash alone shows for two seconds, and a loaded machine may take far longer).
constexpr int kHang = 60000;

class RecordingLauncher : public Launcher {
public:
    bool openDocument(const QString& path) override
    {
        // Records the path and reports success, so the program treats the page as opened and shows
        // no box of its own.
        opened << path;
        return true;
    }
    bool startDetached(const QString& program) override
    {
        // Returning true is what lets calculator() expect the message count to stay at one after
        // the second click: a started program raises no new box.
        started << program;
        return true;
    }
    QString findProgram(const QStringList& names) override
    {
        // Keeps the whole list of names the program asked for, so calculator() can compare it with
        // Launcher::calculatorPrograms(). It answers with installedCalculator, which stays empty
        // until a test sets it; with it empty, the test expects the "No calculator" box.
        searched = names;
        return installedCalculator;
    }
    // Every call is appended, never replaced (except searched), so a test can see both how many
    // launches there were and in what order.
    QStringList opened, started, searched;
    QString installedCalculator;

private:
    // Constructed with this, so it exists exactly as long as the recorder. Tests therefore keep
    // the recorder in scope for the whole test.
    test::ScopedSeam<Launcher> m_seam{this};
};

// The object names visiblePanels looks for, in this order. The order fixes the order of the joined
// string, so two visible panels would read "About,sellfrm" and never the other way round.
const char* const kPanels[] = {"About", "frmstocklist", "Stockfrm", "sellfrm", "frmBillView"};

// Joins the names of the panels that are visible now, with commas. With only the sales panel up
// the result is "sellfrm". Comparing against a single name therefore proves that exactly that
// panel is shown and every other one is hidden.
QString visiblePanels(const RunningProgram& program)
{
    QStringList shown;
    for (const char* name : kPanels)
        if (program.find(QString::fromLatin1(name))->isVisible())
            shown << QString::fromLatin1(name);
    return shown.join(u',');
}

// Window is the role used for panels and labels, Button for push buttons, and Base for text boxes
// (see colourSetColoursTheNamedControls).
QColor background(QWidget* w, QPalette::ColorRole role = QPalette::Window) { return w->palette().color(role); }

// A pin of the layout test: a property of the object, or one of these read from a widget's flags and palette.
QVariant pinOf(QObject* object, const QString& pin)
{
    // The pins read from flags and palette apply only to widgets. Anything else, such as the
    // splash timer, always falls through to its Qt properties.
    if (auto* w = qobject_cast<QWidget*>(object)) {
        if (pin == QLatin1String("background"))
            return QVariant::fromValue(background(w));
        if (pin == QLatin1String("button colour"))
            return QVariant::fromValue(background(w, QPalette::Button));
        // True when the minimum and maximum sizes agree, as they do after setFixedSize(740, 533).
        // A window that can still be resized reports false.
        if (pin == QLatin1String("fixed size"))
            return w->minimumSize() == w->maximumSize();
        if (pin == QLatin1String("frameless"))
            return bool(w->windowFlags() & Qt::FramelessWindowHint);
        // True if any one of the four title-bar hints is set. The layout row expects false for
        // Form1, so even a lone close button would fail it.
        if (pin == QLatin1String("title bar buttons"))
            return bool(w->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                            Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint));
    }
    // Any other pin is read as a Qt property, for example "geometry", "interval" or "text". An
    // unknown property name gives an invalid QVariant, which never equals an expected value, so a
    // misspelt pin fails instead of passing silently.
    return object->property(pin.toLatin1().constData());
}

// Renders a value the way QDebug prints it, for the failure message in layoutPins. It is trimmed
// because QDebug streaming adds a trailing space.
QString describe(const QVariant& value)
{
    QString text;
    // Streaming into a QDebug built on the string writes the text into that string.
    QDebug(&text) << value;
    return text.trimmed();
}

// Records, with every box, whether a window that stays on top of all others was on the screen.
class StackingMessages : public test::RecordingMessages {
public:
    // Scans before handing on to the recorder, so the list shows what was on screen at the moment
    // the box would appear. Only visible top-level windows carrying WindowStaysOnTopHint count. An
    // empty coveredBy means no such window could hide the box.
    void show(const QString& text, const QString& title, MessageIcon icon) override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && (w->windowFlags() & Qt::WindowStaysOnTopHint))
                coveredBy << w->objectName();
        RecordingMessages::show(text, title, icon);
    }
    // Object names of every covering window, one entry per box shown, so duplicates are kept.
    QStringList coveredBy;
};

// The process runs as the shop's account for the life of the object, when it runs as root (root opens any file
// whatever its mode): the folders given and the files in them become that account's.
class AsTheShopsAccount {
public:
    // Does anything only when the effective user is root. A normal account already obeys file
    // modes, and ready() then reports true without any switch.
    explicit AsTheShopsAccount(const QStringList& folders)
    {
        // Nothing to hand over: ready() answers from geteuid alone.
        if (::geteuid() != 0)
            return;
        constexpr uid_t kShop = 65534;  // nobody
        // 0x7777 sets every read, write and execute flag of Qt's owner, user, group and other
        // sets, so the shop's account can enter the folder and create files in it.
        for (const QString& folder : folders) {
            QFile::setPermissions(folder, QFile::Permissions(0x7777));
            // On the first chown that fails the constructor returns without switching. ready() is
            // then false, and the test stops at its QVERIFY instead of running as root, where a
            // mode of 000 would not stop the open.
            for (const QString& name : QStringList{QString()} + QDir(folder).entryList(QDir::Files))
                if (::chown(QFile::encodeName(QDir(folder).filePath(name)).constData(), kShop, kShop) != 0)
                    return;
        }
        // Only the effective id changes; the real id stays root. That is what lets the destructor
        // switch back with seteuid(0).
        m_switched = ::seteuid(kShop) == 0;
    }
    ~AsTheShopsAccount()
    {
        // Switches back only if the constructor switched. The result of seteuid is discarded,
        // since a destructor has no way to report it.
        if (m_switched)
            (void)!::seteuid(0);
    }
    // Copying is forbidden, so that exactly one object restores root.
    AsTheShopsAccount(const AsTheShopsAccount&) = delete;
    AsTheShopsAccount& operator=(const AsTheShopsAccount&) = delete;
    // True when the process really runs as the shop's account, or never was root in the first
    // place.
    bool ready() const { return m_switched || ::geteuid() != 0; }

private:
    bool m_switched = false;
};

// Reads the whole file, or an empty array when it cannot be opened, so a missing file and an empty
// one read alike. The tests compare one read from before start-up with one from after, to prove a
// refused start wrote nothing.
QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data supplies the rows for the slot
// of the same name without the suffix.
class ShellTest : public QObject {
    Q_OBJECT
private slots:
    void failureTextIsCoded();
    void startsWithAboutPanelAndCounter();
    void startupFailures_data();
    void startupFailures();
    void secondInstanceEndsWithoutTouchingData();
    void secondCopyBringsTheRunningWindowToTheFront();
    void wrongPasswordNamesWhereItCameFrom_data();
    void wrongPasswordNamesWhereItCameFrom();
    void failureStopsTheRestOfTheSequence();
    void settingTypedWrongIsRefusedAtStart_data();
    void settingTypedWrongIsRefusedAtStart();
    void dataLockThatCannotBeTakenStopsTheStart_data();
    void dataLockThatCannotBeTakenStopsTheStart();
    void panelSwitching_data();
    void panelSwitching();
    void doubleClickOnBareWindowOnly();
    void switchingKeepsPanelContents();
    void colourSetColoursTheNamedControls();
    void layoutPins_data();
    void layoutPins();
    void helpPage();
    void calculator();
    void todaysSalesOnF9_data();
    void todaysSalesOnF9();
    void everyWayOfClosingEnds();
    void startupMessagesAreNotHiddenUnderTheSplash_data();
    void startupMessagesAreNotHiddenUnderTheSplash();
    void startupRefusesACounterTableThatWouldRepeatNumbers_data();
    void startupRefusesACounterTableThatWouldRepeatNumbers();
    void startupAddsMissingIndexes();
    void busyCursorWhileWaitingForALock();
    void dailyBackupAfterTheWindowIsUp();
    void failedBackupIsToldOnceTheWindowIsUp();
    void damagedDataFileIsToldOnceTheWindowIsUp();
    void oldProgramsDataFileIsNamedAndLeftAlone();
    void tillWhoseLoginLacksRights_data();
    void tillWhoseLoginLacksRights();
    void lookUpOfBillDatesIsMadeAfterTheWindowShows();
};

// Checks the coded failure text for a positive and a negative number.
void ShellTest::failureTextIsCoded()
{
    // The number goes in right after " - ", so 3024 gives "- 3024".
    QCOMPARE(
        MainWindow::startupFailureText(3024),
        QStringLiteral("(Error Code - MR/KV/07/TRM - 3024) An Important File of This Program is Altered by Someone "
                       "or Some Virus Program. Please Contact Marvane Technical Department"));
    // For -5 the sign follows the dash directly, giving "--5" with no space between them.
    QVERIFY(MainWindow::startupFailureText(-5).startsWith(QStringLiteral("(Error Code - MR/KV/07/TRM --5) An")));
}

// Checks the state of a program that started normally.
void ShellTest::startsWithAboutPanelAndCounter()
{
    RunningProgram program;
    // The counter is changed before the start. The 37 shown in Text1 must therefore have been read
    // from the file, not from a default.
    program.file.exec("UPDATE qq SET B = 37");
    QVERIFY(program.start());
    QCOMPARE(visiblePanels(program), QStringLiteral("About"));
    QCOMPARE(program.find<QLineEdit>("Text1")->text(), QStringLiteral("37"));
    // The counter is shown but cannot be edited.
    QVERIFY(!program.find<QLineEdit>("Text1")->isEnabled());
    QVERIFY(program.messages.boxes.isEmpty());
    QCOMPARE(program.window->windowTitle(), QStringLiteral("Marvane Kavolar 2007"));
}

// Each row names a damage and the coded number the start must refuse with. Two different damages
// share 3031: a wrong password and a file that is not a database at all.
void ShellTest::startupFailures_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("number");
    QTest::newRow("missing file") << "remove" << 3024;
    QTest::newRow("wrong password") << "password" << 3031;
    QTest::newRow("not a database") << "text" << 3031;
    QTest::newRow("missing table") << "table" << 3078;
    QTest::newRow("missing field") << "field" << 3265;
    QTest::newRow("no counter record") << "counter" << 3021;
    QTest::newRow("unreachable server") << "server" << 3151;
}

// Damage to the file is made before the environment is copied. Damage to the password or the
// server is made in that copy, so the file itself stays sound for those rows.
void ShellTest::startupFailures()
{
    QFETCH(QString, damage);
    QFETCH(int, number);
    RunningProgram program;
    if (damage == "remove") {
        QFile::remove(program.file.path());
    } else if (damage == "text") {
        QFile f(program.file.path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Truncate, then 4096 'x' bytes: the file still exists at the same path but no longer
        // holds a database.
        f.write(QByteArray(4096, 'x'));
    } else if (damage == "table") {
        program.file.exec("DROP TABLE qq");
    } else if (damage == "field") {
        program.file.exec("DROP TABLE qq");
        // The table exists again, but with A alone, so the failure is the missing field (3265) and
        // not the missing table (3078).
        program.file.exec("CREATE TABLE qq (A INTEGER)");
    } else if (damage == "counter") {
        // The table and its fields stay; only the record goes, which gives 3021.
        program.file.exec("DELETE FROM qq");
    }
    StartupEnvironment env = program.environment();
    if (damage == "password")
        env.store.password = QStringLiteral("wrong");
    if (damage == "server")  // nothing listens on port 1
        env.store.server = QStringLiteral("host=127.0.0.1 port=1 dbname=kavolar password=s3cret");
    // The window is built and loaded directly, without start, so it is never shown. The test can
    // then check that a failed load leaves it hidden.
    MainWindow window(env);
    QVERIFY(!window.load());
    QCOMPARE(program.messages.boxes.size(), 1);
    const auto box = program.messages.boxes.first();
    // startsWith, because the server and password rows add a sentence after the coded text. Every
    // other row must match it exactly, as the check below requires.
    QVERIFY2(box.text.startsWith(MainWindow::startupFailureText(number)), qPrintable(box.text));
    if (damage == "server") {
        // The server is named, its password never.
        QVERIFY2(box.text.contains(QStringLiteral("127.0.0.1:1/kavolar")), qPrintable(box.text));
        QVERIFY(!box.text.contains(QStringLiteral("s3cret")));
    } else if (damage == "password") {
        // A sound encrypted file that the password does not open: said as it is (see below).
        QVERIFY2(box.text.contains(program.file.path()), qPrintable(box.text));
        // Checks that the rejected password does not appear in the message text.
        QVERIFY(!box.text.contains(QStringLiteral("wrong")));
    } else {
        QCOMPARE(box.text, MainWindow::startupFailureText(number));
    }
    QCOMPARE(box.title, QStringLiteral("Error (Cannot Continue)"));
    QCOMPARE(box.icon, MessageIcon::Critical);
    QVERIFY(!window.isVisible());
}

// A first copy is simulated by taking the instance guard on the same lock path.
void ShellTest::secondInstanceEndsWithoutTouchingData()
{
    RunningProgram program;
    InstanceGuard firstCopy(program.environment().instanceLockPath);
    QVERIFY(firstCopy.acquire());
    // The data file is removed before the second copy loads.
    QFile::remove(program.file.path());  // a data access would now fail with its own message

    MainWindow second(program.environment());
    QVERIFY(!second.load());
    QCOMPARE(program.messages.boxes.size(), 1);
    QCOMPARE(program.messages.boxes[0].text,
             QStringLiteral("This program is already running, if not Please Restart Your PC"));
    QCOMPARE(program.messages.boxes[0].title, QStringLiteral("Kavolar2007"));
    QCOMPARE(program.messages.boxes[0].icon, MessageIcon::None);
    // The file is still absent afterwards, so the second copy neither opened the data nor created
    // a new file in its place.
    QVERIFY(!QFile::exists(program.file.path()));
}

// The running window is minimised and a second window made active first. Only then does the second
// copy's load have to restore the first window and bring it forward.
void ShellTest::secondCopyBringsTheRunningWindowToTheFront()
{
    RunningProgram program;
    QVERIFY(program.start());
    program.window->showMinimized();
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));

    MainWindow second(program.environment());
    QVERIFY(!second.load());
    QCOMPARE(program.messages.boxes.size(), 1);
    QCOMPARE(program.messages.boxes[0].text,
             QStringLiteral("This program is already running, if not Please Restart Your PC"));
    // Activation goes through the window system and arrives later, so the check is retried up to
    // kHang rather than made once.
    QTRY_VERIFY_WITH_TIMEOUT(program.window->isActiveWindow(), kHang);
    QVERIFY(!(program.window->windowState() & Qt::WindowMinimized));
    QVERIFY(program.window->isVisible());
    QVERIFY(!second.isVisible());
}

// An empty "said" means only the bare coded text is expected, with no sentence about where the
// password came from.
void ShellTest::wrongPasswordNamesWhereItCameFrom_data()
{
    QTest::addColumn<QString>("source");  // where the password that does not open the file comes from
    QTest::addColumn<QString>("said");    // the sentence after the coded text (%1 settings file, %2 data file)
    QTest::newRow("settings file") << "file"
                                   << "The password in the settings file %1 does not open the data file %2.";
    QTest::newRow("variable") << "variable"
                              << "The password in the variable KAVOLAR_DB_PASSWORD does not open the data file %2.";
    QTest::newRow("no password set") << "none"
                                     << "The settings file %1 gives no password, and the password the program is "
                                        "delivered with does not open the data file %2.";
    QTest::newRow("a damaged file") << "damaged"
                                    << "";
}

// Only the "variable" row gives KAVOLAR_DB_PASSWORD a value; every other row sets it to an empty
// string.
void ShellTest::wrongPasswordNamesWhereItCameFrom()
{
    QFETCH(QString, source);
    QFETCH(QString, said);
    RunningProgram program;
    test::ScopedEnvironment env;
    env.set("KAVOLAR_DATA_FOLDER", program.file.folder());
    env.set("KAVOLAR_DB_PASSWORD", source == "variable" ? QStringLiteral("the wrong one") : QString());
    // The settings file sits beside the program, in the folder StartupEnvironment::forProgramIn
    // reads from.
    const QString settingsFile = QDir(program.programFolder.path()).filePath(QStringLiteral("kavolar.conf"));
    // The file row and the damaged row both write a wrong password under [data]. The damaged row
    // differs only in the data file.
    if (source == "file" || source == "damaged") {
        QFile conf(settingsFile);
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[data]\npassword=the wrong one\n");
    }
    if (source == "damaged") {
        // Not an encrypted file: whatever the password, the file is damaged.
        QFile f(program.file.path());
        // ReadWrite without Truncate: the first 2048 bytes become zero bytes while the file keeps
        // its length.
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.write(QByteArray(2048, '\0'));
    }
    // Built with forProgramIn rather than program.environment(), so the settings file and the
    // variables are read as a real start would read them.
    MainWindow window(StartupEnvironment::forProgramIn(program.programFolder.path()));
    QVERIFY(!window.load());
    QCOMPARE(program.messages.boxes.size(), 1);
    const auto box = program.messages.boxes.first();
    QCOMPARE(box.title, QStringLiteral("Error (Cannot Continue)"));
    QCOMPARE(box.icon, MessageIcon::Critical);
    // The damaged row ends here: its text must be exactly the coded 3031 with nothing after it.
    if (said.isEmpty()) {
        QCOMPARE(box.text, MainWindow::startupFailureText(3031));
        return;
    }
    // The expected text is the coded text, a blank line, then the row's sentence. %1 is replaced
    // by the settings path first, then %2 by the data path.
    QVERIFY2(
        box.text.startsWith(
            MainWindow::startupFailureText(3031) + QStringLiteral("\n\n") +
            QString(said).replace(QLatin1String("%1"), settingsFile).replace(QLatin1String("%2"), program.file.path())),
        qPrintable(box.text));
    // Points the shop to the admin tool's password command. None of the three candidate passwords
    // (the wrong one, the default, the test's own) may appear in the text.
    QVERIFY(box.text.contains(QLatin1String("kavolar-admin password")));
    QVERIFY(!box.text.contains(QLatin1String("the wrong one")));
    QVERIFY(!box.text.contains(StoreSettings::defaultPassword()));
    QVERIFY(!box.text.contains(test::kTestPassword));
}

void ShellTest::settingTypedWrongIsRefusedAtStart_data()
{
    QTest::addColumn<QByteArray>("file");      // the settings file beside the program
    QTest::addColumn<QByteArray>("variable");  // NAME=VALUE, or nothing
    QTest::addColumn<QStringList>("said");     // parts of the message (%1: the settings file)
    QTest::newRow("a roll no printer has") << QByteArray("[print]\nreceipt=100\n") << QByteArray()
                                           << QStringList{"The setting [print] receipt in %1 is \"100\"", "58 or 80"};
    QTest::newRow("fill_price neither yes nor no") << QByteArray("[sales]\nfill_price=maybe\n") << QByteArray()
                                                   << QStringList{"[sales] fill_price in %1 is \"maybe\"", "yes or no"};
    QTest::newRow("a payee with &") << QByteArray("[shop]\nupi=murugan@okaxis&am=1\n") << QByteArray()
                                    << QStringList{"[shop] upi in %1 is \"murugan@okaxis&am=1\"", "name@handle"};
    QTest::newRow("the variable") << QByteArray() << QByteArray("KAVOLAR_PRINT_DRAWER=sometimes")
                                  << QStringList{"The variable KAVOLAR_PRINT_DRAWER is \"sometimes\"", "yes or no"};
    QTest::newRow("two settings, both told")
        << QByteArray("[backup]\nkeep=0\n[print]\nreceipt=76\n") << QByteArray()
        << QStringList{"[backup] keep in %1 is \"0\"", "[print] receipt in %1 is \"76\""};
}

// A setting typed wrong is never taken for another value: the program names it, its value and what is allowed,
// and ends before it opens the data.
void ShellTest::settingTypedWrongIsRefusedAtStart()
{
    // Each row supplies either a settings file or one variable; the text it expects may contain
    // %1.
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, variable);
    QFETCH(QStringList, said);
    RunningProgram program;
    test::ScopedEnvironment env;
    env.set("KAVOLAR_DATA_FOLDER", program.file.folder());
    // Every listed variable is cleared, so each row sees only the bad value it sets itself.
    for (const char* name : {"KAVOLAR_PRINT_DRAWER", "KAVOLAR_PRINT_RECEIPT", "KAVOLAR_FILL_PRICE", "KAVOLAR_SHOP_UPI",
                             "KAVOLAR_BACKUP_KEEP"})
        env.set(name, QString());
    // Splits NAME=VALUE on '=': the first piece is the name, the last the value. So
    // "KAVOLAR_PRINT_DRAWER=sometimes" sets that variable to "sometimes".
    if (!variable.isEmpty())
        env.set(variable.split('=').first().constData(), QString::fromLatin1(variable.split('=').last()));
    const QString settingsFile = QDir(program.programFolder.path()).filePath(QStringLiteral("kavolar.conf"));
    if (!file.isEmpty()) {
        QFile conf(settingsFile);
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(file);
    }
    // The file is read before the start and again at the end. Equal bytes prove the refusal came
    // before any write to the data.
    const QByteArray before = contentOf(program.file.path());
    MainWindow window(StartupEnvironment::forProgramIn(program.programFolder.path()));
    QVERIFY(!window.load());
    QCOMPARE(program.messages.boxes.size(), 1);
    const auto box = program.messages.boxes.first();
    QCOMPARE(box.title, QStringLiteral("Error (Cannot Continue)"));
    QCOMPARE(box.icon, MessageIcon::Critical);
    // Every part must appear in the one box. For the "two settings" row that means both bad
    // settings are told together, not only the first one found.
    for (const QString& part : said)
        QVERIFY2(box.text.contains(QString(part).replace(QLatin1String("%1"), settingsFile)), qPrintable(box.text));
    QCOMPARE(contentOf(program.file.path()), before);
}

// Each block damages a different step and checks that the effects of later steps are absent.
void ShellTest::failureStopsTheRestOfTheSequence()
{
    {
        // Step 3 fails: nothing after it runs.
        RunningProgram program;
        // Without the counter record step 3 fails, so Text1 stays empty and the window never gets
        // kBackColour.
        program.file.exec("DELETE FROM qq");
        MainWindow window(program.environment());
        QVERIFY(!window.load());
        QVERIFY(window.findChild<QLineEdit*>("Text1")->text().isEmpty());
        QVERIFY(background(&window) != kBackColour);
    }
    {
        // Step 4 (the bill number) fails: step 3 has run, the colours (step 6) and the item list (step 8)
        // have not.
        RunningProgram program;
        // A stock row is added so that the item list would have one entry had step 8 run. A count
        // of 0 below proves it did not.
        program.file.exec("INSERT INTO Stocks VALUES (1, 'Rice', 1, 1, 1, '')");
        // B = 12 lets step 3 succeed and show 12. A = NULL makes the bill-number step refuse with
        // 94.
        program.file.exec("UPDATE qq SET A = NULL, B = 12");
        MainWindow window(program.environment());
        QVERIFY(!window.load());
        QCOMPARE(program.messages.boxes.size(), 1);
        QCOMPARE(program.messages.boxes[0].text, MainWindow::startupFailureText(94));
        QCOMPARE(window.findChild<QLineEdit*>("Text1")->text(), QStringLiteral("12"));
        QVERIFY(window.findChild<QLabel*>("billno")->text().isEmpty());
        QVERIFY(background(&window) != kBackColour);
        QVERIFY(window.findChild<QWidget*>("Lin13")->findChild<QLabel*>("lblname")->isEnabled());
        QCOMPARE(window.findChild<QComboBox*>("Combo1")->count(), 0);
    }
}

void ShellTest::dataLockThatCannotBeTakenStopsTheStart_data()
{
    QTest::addColumn<QString>("unopenable");  // the file the program's account cannot open
    QTest::newRow("the lock file, mode 000") << "lock file";
    QTest::newRow("the data file, mode 000") << "data file";
}

// A program that runs without its lock could have its data replaced under it by a restore: it does not start,
// and says which file and why.
void ShellTest::dataLockThatCannotBeTakenStopsTheStart()
{
    // The lock file is made empty beforehand so that it exists and its mode can be closed,
    // whichever row runs.
    QFETCH(QString, unopenable);
    RunningProgram program;
    const QString lockFile = DataLock::lockFilePath(program.file.path());
    {
        QFile made(lockFile);
        QVERIFY(made.open(QIODevice::WriteOnly));
    }
    // Only the row's chosen file is closed; the other stays openable.
    const QString closed = unopenable == QLatin1String("lock file") ? lockFile : program.file.path();
    // An empty set of permissions is mode 000.
    QVERIFY(QFile::setPermissions(closed, QFile::Permissions()));
    bool started = true;
    {
        // The account object lives only for the start, so root is back before the file checks and
        // the cleanup.
        AsTheShopsAccount account({program.file.folder(), program.programFolder.path()});
        QVERIFY(account.ready());
        // The result is kept in a variable declared outside the block and checked after it. A
        // failing QVERIFY inside would return while the process still ran as the shop's account.
        started = program.start();
    }
    QVERIFY(!started);
    QCOMPARE(program.messages.boxes.size(), 1);
    const auto& box = program.messages.boxes[0];
    // The message names the closed file, the system's reason, and the row's own words, "lock file"
    // or "data file".
    QVERIFY2(box.text.contains(closed + QStringLiteral(" cannot be opened (Permission denied)")), qPrintable(box.text));
    QVERIFY(box.text.contains(unopenable));
    QCOMPARE(box.title, QStringLiteral("Error (Cannot Continue)"));
    QCOMPARE(box.icon, MessageIcon::Critical);
    // Nothing is held by the program that did not start.
    program.window.reset();
    // A fresh lock taken exclusively returns Taken, so the failed start left nothing holding the
    // data.
    DataLock tool(program.file.path());
    QCOMPARE(tool.takeExclusive(), DataLock::Result::Taken);
}

// Each row pairs a button with the only panel that must be visible after it is clicked.
void ShellTest::panelSwitching_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("shown");
    QTest::newRow("sales") << "cmdsale"
                           << "sellfrm";
    QTest::newRow("bill view") << "cmdbillview"
                               << "frmBillView";
    QTest::newRow("stock entry") << "cmdstock"
                                 << "Stockfrm";
    QTest::newRow("stock list") << "cmdStockLint"
                                << "frmstocklist";
}

// For the target button, each of the four panels is tried as the one shown before the click, so
// every pair of panels is crossed.
void ShellTest::panelSwitching()
{
    QFETCH(QString, button);
    QFETCH(QString, shown);
    RunningProgram program;
    QVERIFY(program.start());
    for (const char* first : {"cmdsale", "cmdbillview", "cmdstock", "cmdStockLint"}) {
        QTest::mouseClick(program.find<QPushButton>(QString::fromLatin1(first)), Qt::LeftButton);
        QTest::mouseClick(program.find<QPushButton>(button), Qt::LeftButton);
        QCOMPARE(visiblePanels(program), shown);
    }
    // A second click on the same button must leave the panel as it is.
    QTest::mouseClick(program.find<QPushButton>(button), Qt::LeftButton);  // twice in a row
    QCOMPARE(visiblePanels(program), shown);
}

// Points are in the coordinates of the widget clicked. (300, 450) lies on the sales panel; (60,
// 300) lies on the bare window beside the buttons.
void ShellTest::doubleClickOnBareWindowOnly()
{
    RunningProgram program;
    QVERIFY(program.start());
    QTest::mouseClick(program.find<QPushButton>("cmdsale"), Qt::LeftButton);
    // On the panel and on a button: nothing changes.
    QTest::mouseDClick(program.find("sellfrm"), Qt::LeftButton, {}, QPoint(300, 450));
    QTest::mouseDClick(program.find("cmdsale"), Qt::LeftButton);
    // Neither double-click changed the panel, so only a double-click on the bare window goes back
    // to About.
    QCOMPARE(visiblePanels(program), QStringLiteral("sellfrm"));
    // On the bare window between the buttons.
    QTest::mouseDClick(program.window.get(), Qt::LeftButton, {}, QPoint(60, 300));
    QCOMPARE(visiblePanels(program), QStringLiteral("About"));
}

// Text typed into the stock panel survives a switch to sales and back.
void ShellTest::switchingKeepsPanelContents()
{
    RunningProgram program;
    QVERIFY(program.start());
    QTest::mouseClick(program.find<QPushButton>("cmdstock"), Qt::LeftButton);
    QTest::keyClicks(program.find<QLineEdit>("Text2"), QStringLiteral("Rice"));
    QTest::mouseClick(program.find<QPushButton>("cmdsale"), Qt::LeftButton);
    QTest::mouseClick(program.find<QPushButton>("cmdstock"), Qt::LeftButton);
    QCOMPARE(program.find<QLineEdit>("Text2")->text(), QStringLiteral("Rice"));
}

// Checks the background of window, panels and labels, and the button colour of buttons.
void ShellTest::colourSetColoursTheNamedControls()
{
    RunningProgram program;
    QVERIFY(program.start());
    QCOMPARE(background(program.window.get()), kBackColour);
    QVERIFY(program.window->autoFillBackground());
    for (const char* panel : kPanels)
        QCOMPARE(background(program.find(QString::fromLatin1(panel))), kBackColour);
    for (const char* button :
         {"cmdsale", "cmdbillview", "cmdstock", "cmdStockLint", "Calc", "cmdHLP", "cmdclose", "stockadd"})
        QCOMPARE(background(program.find(QString::fromLatin1(button)), QPalette::Button), kButtonColour);
    // Only a direct child named Line1 of the window is checked. A plain findChild searches the
    // whole tree and could return a deeper widget of that name.
    QCOMPARE(background(program.window->findChild<QWidget*>("Line1", Qt::FindDirectChildrenOnly)), kButtonColour);
    for (const char* label : {"Label1", "Label5", "lblabout", "lblabout2"})
        QCOMPARE(background(program.find(QString::fromLatin1(label))), kBackColour);
    // Text boxes keep their own colours.
    QVERIFY(background(program.find("Text2"), QPalette::Base) != kBackColour);
}

// Each row names the window to inspect and a map from "control/pin" to its expected value.
void ShellTest::layoutPins_data()
{
    // The splash, the main window as it starts (About panel), or the main window on its sales panel.
    QTest::addColumn<QString>("window");
    // "control/pin": a property of the control's own (geometry, size, text, visible, a timer's interval...) or
    // one that pinOf reads from its window flags or palette.
    QTest::addColumn<QVariantMap>("pins");
    const QVariant back = QVariant::fromValue(kBackColour);
    const QVariant button = QVariant::fromValue(kButtonColour);

    QTest::newRow("splash") << "splash"
                            << QVariantMap{{"SPscreen/size", QSize(423, 222)},
                                           {"SPscreen/frameless", true},
                                           {"Timer1/active", true},
                                           {"Timer1/singleShot", true},
                                           {"Timer1/interval", 2000}};

    QTest::newRow("main window as it starts") << "start"
                                              << QVariantMap{{"Form1/size", QSize(740, 533)},
                                                             {"Form1/fixed size", true},
                                                             {"Form1/title bar buttons", false},
                                                             {"cmdsale/geometry", QRect(16, 24, 113, 25)},
                                                             {"cmdclose/geometry", QRect(16, 488, 113, 25)},
                                                             {"sellfrm/geometry", QRect(160, 8, 569, 505)},
                                                             {"Stockfrm/geometry", QRect(216, 40, 473, 465)},
                                                             {"frmstocklist/geometry", QRect(152, 8, 577, 513)},
                                                             {"About/geometry", QRect(216, 56, 457, 385)}};

    QVariantMap sales{{"sellfrm/visible", true},
                      {"denter1/geometry", QRect(8, 600, 457, 25)},  // parked below the panel
                      {"Warn1/visible", false},
                      {"Frame1/visible", false},
                      {"Cursor/text", QStringLiteral("2280")},
                      {"CURSOR2/text", QString()},
                      {"TranSN/text", QString()},
                      {"Gtotal/text", QString()},
                      {"cmdbillsave/button colour", button},
                      {"cmdbillprint/button colour", button}};
    // The tops are in twips and are divided by 15 below, so 1935 gives row 1 a top of 129, 2280
    // gives 152, and 5880 puts Lin12 at 392.
    const int tops[] = {1935, 2280, 2640, 3000, 3360, 3720, 4080, 4440, 4800, 5160, 5520, 5880};  // twips
    // Lin1 to Lin12 are each 537 by 25 at x = 8, and each must have the window's background
    // colour.
    for (int n = 1; n <= 12; ++n) {
        sales.insert(QStringLiteral("Lin%1/geometry").arg(n), QRect(8, tops[n - 1] / 15, 537, 25));
        sales.insert(QStringLiteral("Lin%1/background").arg(n), back);
    }
    for (const char* label :
         {"Label6", "Label7", "Label8", "Label9", "Label10", "Label12", "billno", "Gtotal", "Billdate"})
        sales.insert(QLatin1String(label) + QLatin1String("/background"), back);
    QTest::newRow("sales panel") << "sales" << sales;
}

// Where the controls sit and how the windows are made.
void ShellTest::layoutPins()
{
    // Compares every pin of a row against the live widget.
    QFETCH(QString, window);
    QFETCH(QVariantMap, pins);
    // Holds whichever window the row builds so it stays alive through the loop; the other pointer
    // stays empty.
    std::unique_ptr<SplashWindow> splash;
    std::unique_ptr<RunningProgram> program;
    QWidget* top = nullptr;
    if (window == QLatin1String("splash")) {
        splash = std::make_unique<SplashWindow>();
        top = splash.get();
    } else {
        program = std::make_unique<RunningProgram>();
        QVERIFY(program->start());
        if (window == QLatin1String("sales"))
            QTest::mouseClick(program->find<QPushButton>("cmdsale"), Qt::LeftButton);
        top = program->window.get();
    }
    for (auto pin = pins.cbegin(); pin != pins.cend(); ++pin) {
        const QString control = pin.key().section(u'/', 0, 0);
        // A control name may be the top window itself; otherwise it is searched for among the top
        // window's descendants.
        QObject* object = top->objectName() == control ? top : top->findChild<QObject*>(control);
        // The timer is taken from splash->timer() whenever the names match, whether or not
        // findChild would reach it.
        if (splash && splash->timer()->objectName() == control)
            object = splash->timer();
        QVERIFY2(object, qPrintable(control));
        // The part after the slash is the pin, for example "size" in "SPscreen/size".
        const QVariant actual = pinOf(object, pin.key().section(u'/', 1));
        // On failure the message reads like "Form1/size is QSize(...), not QSize(...)", giving
        // both values as QDebug prints them.
        QVERIFY2(
            actual == pin.value(),
            qPrintable(QStringLiteral("%1 is %2, not %3").arg(pin.key(), describe(actual), describe(pin.value()))));
    }
}

// The launcher is created before the program, so the program's Help click reaches it.
void ShellTest::helpPage()
{
    RecordingLauncher launcher;
    RunningProgram program;
    QVERIFY(program.start());
    const QString page = program.programFolder.filePath(QStringLiteral("Help.htm"));
    QTest::mouseClick(program.find<QPushButton>("cmdHLP"), Qt::LeftButton);
    // With no Help.htm yet, nothing is opened and a box names the path the program looked for.
    QVERIFY(launcher.opened.isEmpty());  // no page yet: a clear message instead
    QCOMPARE(program.messages.boxes.size(), 1);
    QVERIFY(program.messages.boxes[0].text.contains(page));

    // An empty file is enough: only its existence decides. The next click then opens exactly that
    // path.
    QFile f(page);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QTest::mouseClick(program.find<QPushButton>("cmdHLP"), Qt::LeftButton);
    QCOMPARE(launcher.opened, QStringList{page});
}

void ShellTest::todaysSalesOnF9_data()
{
    QTest::addColumn<bool>("server");
    QTest::newRow("file") << false;
    QTest::newRow("server") << true;
}

// F9 on every panel, whatever has the focus: one box with today's bills and their total, read from the
// saved data (so another till's bills count too), bills of other days left out.
void ShellTest::todaysSalesOnF9()
{
    // Runs once against the data file and once against a server.
    QFETCH(bool, server);
    if (server)
        KV_REQUIRE_SERVER();
    // Fixes the locale so that month names and the "1,314.50" grouping are the same on every
    // machine. The scope guard restores the system locale even when a check returns early.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto restoreLocale = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
    RunningProgram program({}, QDateTime(QDate(2026, 12, 13), QTime(9, 30)));
    std::unique_ptr<test::TestData> data;
    if (server) {
        data = test::makeServerData();
        program.server = data->settings().server;
    }
    QVERIFY(program.start());
    // Clears earlier boxes, then sends F9 where a real key press would go: to the focused widget,
    // or to the window when nothing has focus.
    const auto pressF9 = [&] {
        program.messages.boxes.clear();
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : program.window.get();
        QTest::keyClick(target, Qt::Key_F9);
        return program.messages.boxes;
    };
    QList<test::RecordingMessages::Box> boxes = pressF9();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QStringLiteral("Today, 13/Dec/2026: no bills saved yet."));
    QCOMPARE(boxes[0].title, QStringLiteral("Today's sales"));

    // Another till's bills of today and of other days, and one saved by this window (it dates it itself).
    const auto otherTill = openDataStore(program.environment().store);
    // Builds a one-line bill whose line amount and grand total are both the given text.
    const auto billOf = [](const QString& date, const QString& total) {
        BillContent bill;
        bill.date = date;
        bill.lines[0] = {QStringLiteral("1            Rice"), QStringLiteral("1"), total, total};
        bill.grandTotal = total;
        return bill;
    };
    otherTill->saveBill(billOf(QStringLiteral("12/Dec/2026"), QStringLiteral("500.00")), {});
    otherTill->saveBill(billOf(QStringLiteral("13/Dec/2026"), QStringLiteral("1,234.50")), {});
    otherTill->saveBill(billOf(QStringLiteral("13/Dec/2025"), QStringLiteral("700.00")), {});
    otherTill->saveBill(billOf(QStringLiteral("14/Dec/2026"), QStringLiteral("900.00")), {});
    // The window dates its bills itself, so this bill counts as today's despite the date it was
    // given. Today's two bills make 1,234.50 + 80.00 = 1,314.50; the bills of the other days are
    // left out.
    program.window->saveBill(billOf(QStringLiteral("01/Jan/2001"), QStringLiteral("080.00")));
    boxes = pressF9();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes[0].text, QStringLiteral("Today, 13/Dec/2026: 2 bills, 1,314.50 in all."));

    // A total that cannot be read is not guessed at: it is told apart.
    otherTill->saveBill(billOf(QStringLiteral("13/Dec/2026"), QStringLiteral("lots")), {});
    const QString expected =
        QStringLiteral("Today, 13/Dec/2026: 2 bills, 1,314.50 in all.\n\n1 more bill of today is left out: its grand "
                       "total cannot be read. \"kavolar-admin report --today\" names it.");
    // The same box is expected on each panel. Where Text2 is visible, focus is moved into it so
    // that F9 arrives through a text box.
    for (const char* button : {"cmdsale", "cmdbillview", "cmdstock", "cmdStockLint"}) {
        QTest::mouseClick(program.find<QPushButton>(QString::fromLatin1(button)), Qt::LeftButton);
        if (QWidget* field = program.find<QWidget>(QStringLiteral("Text2")); field && field->isVisible())
            field->setFocus();
        boxes = pressF9();
        QVERIFY2(boxes.size() == 1, button);
        QCOMPARE(boxes[0].text, expected);
    }
}

void ShellTest::tillWhoseLoginLacksRights_data()
{
    QTest::addColumn<QString>("revoke");  // taken from a login that server-grant gave every right
    QTest::addColumn<bool>("starts");
    QTest::addColumn<QString>("words");  // what the till says of the missing right
    QTest::newRow("the look-up of bill dates") << "REVOKE ALL ON kavolar_bill_dates FROM %1" << true
                                               << "read, add rows to and change rows of the table kavolar_bill_dates";
    QTest::newRow("the counters") << "REVOKE SELECT ON qq FROM %1" << false << "read the table qq";
}

// A till whose login lacks a right starts when it can, says at start which right is missing and how it is
// given, and says it again where the work needs it; where it cannot start it says the same, never that a file
// of the program was altered (error 3000).
void ShellTest::tillWhoseLoginLacksRights()
{
    // Each row takes one right away from a login that first had every right, then sees whether the
    // till starts.
    QFETCH(QString, revoke);
    QFETCH(bool, starts);
    QFETCH(QString, words);
    KV_REQUIRE_SERVER();
    const auto data = test::makeServerData();
    test::TestRole role;
    // Every till right is granted first, so the revoke in the row is the only one missing.
    grantTillRights(data->settings().server, role.name());
    data->exec(revoke.arg(role.name()));
    RunningProgram program;
    // The program connects as that role instead of the test's own server login.
    program.server = role.connection(data->settings().server);
    const QString command = QStringLiteral("kavolar-admin server-grant %1").arg(role.name());
    // A missing right either still lets the till start or refuses it, as the row says. Either way
    // exactly one box must explain it.
    QCOMPARE(program.start(), starts);
    QCOMPARE(program.messages.boxes.size(), 1);
    // takeFirst removes the start-up box, so the count at the save below sees only the save's box.
    const test::RecordingMessages::Box said = program.messages.boxes.takeFirst();
    QVERIFY2(said.text.contains(words) && said.text.contains(command), qPrintable(said.text));
    // The text must not contain "Altered".
    QVERIFY2(!said.text.contains(QLatin1String("Altered")), qPrintable(said.text));
    if (!starts) {
        QCOMPARE(said.title, QStringLiteral("Error (Cannot Continue)"));
        return;
    }
    // A till that did start then tries a save through the panel. The save must fail with the same
    // words and command, and leave no bill.
    QTest::mouseClick(program.find<QPushButton>("cmdsale"), Qt::LeftButton);
    test::fillSalesLine(program.find<QWidget>("sellfrm"), 1, QStringLiteral("1            Rice"), "1", "40");
    QTest::mouseClick(program.find<QPushButton>("cmdbillsave"), Qt::LeftButton);
    QCOMPARE(program.messages.boxes.size(), 1);
    QVERIFY2(program.messages.boxes[0].text.startsWith(QLatin1String("The bill was not saved: ")) &&
                 program.messages.boxes[0].text.contains(words) && program.messages.boxes[0].text.contains(command),
             qPrintable(program.messages.boxes[0].text));
    QCOMPARE(data->query("SELECT count(*) FROM bills"), QStringLiteral("0"));
}

// The first click finds no calculator; the second finds one and starts it.
void ShellTest::calculator()
{
    RecordingLauncher launcher;
    RunningProgram program;
    QVERIFY(program.start());
    QTest::mouseClick(program.find<QPushButton>("Calc"), Qt::LeftButton);
    // The program searched exactly the names Launcher::calculatorPrograms() gives, in that order.
    QCOMPARE(launcher.searched, Launcher::calculatorPrograms());
    QVERIFY(launcher.started.isEmpty());
    QCOMPARE(program.messages.boxes.size(), 1);
    QVERIFY(program.messages.boxes[0].text.contains(QStringLiteral("No calculator")));

    launcher.installedCalculator = QStringLiteral("/usr/bin/xcalc");
    QTest::mouseClick(program.find<QPushButton>("Calc"), Qt::LeftButton);
    QCOMPARE(launcher.started, QStringList{QStringLiteral("/usr/bin/xcalc")});
    // Still one box: starting the calculator added none.
    QCOMPARE(program.messages.boxes.size(), 1);
}

// The close button and a plain close() are each checked in a fresh program.
void ShellTest::everyWayOfClosingEnds()
{
    {
        RunningProgram program;
        QVERIFY(program.start());
        QSignalSpy ended(program.window.get(), &MainWindow::programEnded);
        QTest::mouseClick(program.find<QPushButton>("cmdclose"), Qt::LeftButton);
        // programEnded fires exactly once, and no box appears, so closing asks nothing.
        QCOMPARE(ended.count(), 1);
        QVERIFY(program.messages.boxes.isEmpty());
    }
    {
        RunningProgram program;
        QVERIFY(program.start());
        QSignalSpy ended(program.window.get(), &MainWindow::programEnded);
        // close() returns true, so the close event was accepted and not ignored.
        QVERIFY(program.window->close());
        QCOMPARE(ended.count(), 1);
        QVERIFY(program.messages.boxes.isEmpty());
    }
}

void ShellTest::startupMessagesAreNotHiddenUnderTheSplash_data()
{
    // One row provokes the "already running" box, the other a coded failure.
    QTest::addColumn<bool>("secondCopy");
    QTest::newRow("already running") << true;
    QTest::newRow("coded failure") << false;
}

void ShellTest::startupMessagesAreNotHiddenUnderTheSplash()
{
    QFETCH(bool, secondCopy);
    RunningProgram program;
    StackingMessages messages;  // replaces the program's recorder for this test
    // The guard object exists in both rows, but only the second-copy row acquires it. The other
    // row removes the data file instead, which gives a coded failure.
    InstanceGuard firstCopy(program.environment().instanceLockPath);
    if (secondCopy)
        QVERIFY(firstCopy.acquire());
    else
        QFile::remove(program.file.path());

    Startup startup(program.environment());
    QSignalSpy ended(&startup, &Startup::programEnded);
    // begin shows the splash, which stays on top. The load, and with it the box, follows once the
    // splash's time is up.
    startup.begin();
    QVERIFY(startup.splash()->isVisible());
    QVERIFY(startup.splash()->windowFlags() & Qt::WindowStaysOnTopHint);
    QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, kHang);  // after the splash's two seconds
    QCOMPARE(messages.boxes.size(), 1);
    // No stay-on-top window was visible when the box appeared. On failure the message lists the
    // windows that covered it.
    QVERIFY2(messages.coveredBy.isEmpty(), qPrintable(messages.coveredBy.join(u',')));
    QVERIFY(!startup.splash()->isVisible());
    QVERIFY(!startup.window()->isVisible());
}

void ShellTest::startupRefusesACounterTableThatWouldRepeatNumbers_data()
{
    // Each row breaks the counter table in a way that could hand out a number twice, and names the
    // code the start must refuse with.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("code");
    QTest::newRow("no record") << "DELETE FROM qq" << 3021;
    QTest::newRow("two records") << "INSERT INTO qq (A, B) VALUES (100001, 1)" << 3022;
    QTest::newRow("bill counter holds text") << "UPDATE qq SET A = 'abc'" << 94;
    QTest::newRow("serial counter holds a fraction") << "UPDATE qq SET B = 2.5" << 94;
}

void ShellTest::startupRefusesACounterTableThatWouldRepeatNumbers()
{
    QFETCH(QString, damage);
    QFETCH(int, code);
    RunningProgram program;
    // Without its indexes, so that a start-up that wrote anything would change the file.
    program.file.exec("DROP INDEX bills_billno");
    // Runs after the index drop, so the file differs from a sound one in two ways at once.
    program.file.exec(damage);
    const QByteArray before = contentOf(program.file.path());
    QVERIFY(!program.start());
    QCOMPARE(program.messages.boxes.size(), 1);
    QCOMPARE(program.messages.boxes[0].text, MainWindow::startupFailureText(code));
    QCOMPARE(program.messages.boxes[0].title, QStringLiteral("Error (Cannot Continue)"));
    // The bytes are equal, so the refusal happened before the missing index was added back.
    QVERIFY(contentOf(program.file.path()) == before);
}

// Both indexes are dropped; the start must recreate them.
void ShellTest::startupAddsMissingIndexes()
{
    RunningProgram program;
    program.file.exec("DROP INDEX bills_billno");
    program.file.exec("DROP INDEX Stocks_serialno");
    QVERIFY(program.start());
    // Names sort by byte value, so "Stocks_serialno" comes before "bills_billno": 'S' sorts ahead
    // of 'b'.
    QCOMPARE(program.file.query("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                                "WHERE type = 'index' ORDER BY name)"),
             QStringLiteral("Stocks_serialno,bills_billno"));
}

void ShellTest::busyCursorWhileWaitingForALock()
{
    RunningProgram program;
    QVERIFY(program.start());
    QTest::mouseClick(program.find<QPushButton>("cmdsale"), Qt::LeftButton);
    test::fillSalesLine(program.find<QWidget>("sellfrm"), 1, QStringLiteral("1            Rice"), QStringLiteral("1"),
                        QStringLiteral("40"));
    // What the window shows while a save waits: the program's own observer, watched. The other program lets
    // the file go once the save has started waiting for it.
    QSemaphore held, letGo;
    QList<int> shapes;
    // Records the override cursor's shape, or -1 when there is none, each time the wait starts or
    // ends. The other thread is released only once the save is really waiting.
    setLockWaitObserver([&](bool waiting) {
        showBusyCursor(waiting);
        shapes << (QGuiApplication::overrideCursor() ? int(QGuiApplication::overrideCursor()->shape()) : -1);
        if (waiting)
            letGo.release();
    });
    std::thread otherProgram([&] {
        // A separate connection on the same file. BEGIN IMMEDIATE takes the write lock at once, so
        // the save that follows has to wait for it.
        sql::Connection db(program.file.path(), test::kTestPassword.toUtf8(), sql::Connection::KeyKind::Passphrase);
        db.exec("BEGIN IMMEDIATE");
        held.release();
        letGo.acquire();
        db.exec("COMMIT");
    });
    // The test clicks Save only after the lock is held, otherwise the save might not wait at all.
    held.acquire();
    QTest::mouseClick(program.find<QPushButton>("cmdbillsave"), Qt::LeftButton);
    letGo.release();  // should the save not have waited
    otherProgram.join();
    // Exactly two calls: a wait cursor when the wait starts, then no override cursor once it ends.
    QCOMPARE(shapes, (QList<int>{int(Qt::WaitCursor), -1}));
    QVERIFY(!QGuiApplication::overrideCursor());
    // The save went through after the lock was released.
    QCOMPARE(program.file.query("SELECT count(*) FROM bills"), QStringLiteral("1"));
    // Resets the observer, since the lambda refers to locals of this test that are about to go
    // away.
    setLockWaitObserver({});
}

// Checks that the daily backup runs only after the window shows, and what the copy holds.
void ShellTest::dailyBackupAfterTheWindowIsUp()
{
    RunningProgram program;
    program.file.exec("INSERT INTO Stocks VALUES (1, 'Rice', 50, 40, 35, '')");
    Startup startup(program.environment());
    QSignalSpy shown(&startup, &Startup::mainWindowShown);
    startup.begin();
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, kHang);
    QVERIFY(startup.window()->isVisible());
    // The backup object exists once the window has shown.
    QVERIFY(startup.backup());  // started once the window was up, in the background
    const QString copy = QDir(program.file.folder()).filePath(QStringLiteral("backups/dataq-2007-01-05.kv7"));
    // The copy is written in the background, so the test polls for the file for up to 20 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(copy), 20000);
    QVERIFY(program.messages.boxes.isEmpty());
    // The copy opens with the shop's password and holds the shop's data.
    sql::Connection db(copy, test::kTestPassword.toUtf8(), sql::Connection::KeyKind::Passphrase);
    sql::Statement st(db, "SELECT ITEMNAME FROM Stocks");
    QVERIFY(st.step());
    QCOMPARE(st.text(0), QStringLiteral("Rice"));
}

void ShellTest::failedBackupIsToldOnceTheWindowIsUp()
{
    RunningProgram program;
    StartupEnvironment environment = program.environment();
    // The backup folder lies where no folder can be made: below a plain file.
    QFile blocker(QDir(program.file.folder()).filePath(QStringLiteral("not-a-folder")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    environment.store.backupFolder = QDir(blocker.fileName()).filePath(QStringLiteral("backups"));
    const QByteArray before = contentOf(program.file.path());
    Startup startup(environment);
    QSignalSpy shown(&startup, &Startup::mainWindowShown);
    startup.begin();
    QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, kHang);
    // The box arrives only after the window shows, since the backup starts then. It is titled
    // Backup and names the folder that failed.
    QTRY_COMPARE_WITH_TIMEOUT(program.messages.boxes.size(), 1, 20000);
    QVERIFY(startup.window()->isVisible());
    QCOMPARE(program.messages.boxes[0].title, QStringLiteral("Backup"));
    QVERIFY2(program.messages.boxes[0].text.contains(environment.store.backupFolder),
             qPrintable(program.messages.boxes[0].text));
    // A failed backup leaves the data file byte for byte as it was.
    QVERIFY(contentOf(program.file.path()) == before);
}

// The daily backup that finds a damaged page tells the shop once, in plain words, which backup is sound and what
// to do; the next start that day says nothing more.
void ShellTest::damagedDataFileIsToldOnceTheWindowIsUp()
{
    // A copy made before the damage is kept as the sound backup the message must name.
    RunningProgram program(NewDataOptions{true, 0, 3000});
    const QString backups = QDir(program.file.folder()).filePath(QStringLiteral("backups"));
    QVERIFY(QDir().mkpath(backups));
    const QString sound = QDir(backups).filePath(QStringLiteral("dataq-2007-01-04.kv7"));
    QVERIFY(QFile::copy(program.file.path(), sound));
    {
        QFile data(program.file.path());
        QVERIFY(data.open(QIODevice::ReadWrite));
        // The damage lands halfway through the file, rounded down to a multiple of 1024, then 300
        // bytes on. For a 3,000,000-byte file that is 1,464 × 1,024 + 300 = 1,499,436.
        QVERIFY(data.seek(data.size() / 2 / 1024 * 1024 + 300));
        QCOMPARE(data.write(QByteArray(16, '\x5a')), qint64(16));
    }
    // Two starts on the same day. Only the first may tell the damage; the second must stay silent.
    for (int start = 0; start < 2; ++start) {
        Startup startup(program.environment());
        QSignalSpy shown(&startup, &Startup::mainWindowShown);
        startup.begin();
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, kHang);
        if (start == 0) {
            QTRY_COMPARE_WITH_TIMEOUT(program.messages.boxes.size(), 1, 60000);
            QVERIFY(startup.window()->isVisible());
        } else {
            // On the second start no backup is made at all.
            QVERIFY(!startup.backup());  // today's damaged copy stands for today's backup
        }
    }
    QCOMPARE(program.messages.boxes.size(), 1);
    const auto& box = program.messages.boxes[0];
    QCOMPARE(box.title, QStringLiteral("The data file is damaged"));
    QCOMPARE(box.icon, MessageIcon::Critical);
    QVERIFY2(box.text.contains(QStringLiteral("The newest sound backup is %1.").arg(sound)), qPrintable(box.text));
    QVERIFY(box.text.contains(QLatin1String("\n    kavolar-admin check\n")));
    QVERIFY(box.text.contains(QStringLiteral("\n    kavolar-admin restore \"%1\"\n").arg(sound)));
    // The backups folder ends with the sound copy and today's copy marked .damaged, and nothing
    // else.
    QCOMPARE(test::filesIn(backups),
             (QStringList{QStringLiteral("dataq-2007-01-04.kv7"), QStringLiteral("dataq-2007-01-05.damaged.kv7")}));
}

// A file of the old program's format takes the place of the data file.
void ShellTest::oldProgramsDataFileIsNamedAndLeftAlone()
{
    RunningProgram program;
    QVERIFY(QFile::remove(program.file.path()));
    // The old file is copied in under the data file's own name.
    QVERIFY(QFile::copy(QStringLiteral(KV_TEST_DATA "/jet3/testV1997.mdb"), program.file.path()));
    const QByteArray before = contentOf(program.file.path());
    QVERIFY(!program.start());
    QCOMPARE(program.messages.boxes.size(), 1);
    // The whole text is the one oldDataFileText gives for this path, and it points to the admin
    // tool's import command.
    QCOMPARE(program.messages.boxes[0].text, MainWindow::oldDataFileText(program.file.path()));
    QVERIFY(program.messages.boxes[0].text.contains(QStringLiteral("kavolar-admin import-old")));
    QCOMPARE(program.messages.boxes[0].title, QStringLiteral("Error (Cannot Continue)"));
    // Equal bytes: the old file was neither converted nor touched.
    QVERIFY(contentOf(program.file.path()) == before);
}

// A data file made before the look-up of bill dates gets it once the window shows, on a worker thread of its
// own: the title says so meanwhile, bills are saved through the panel between its steps and F9 counts every bill,
// and the look-up ends holding them all.
void ShellTest::lookUpOfBillDatesIsMadeAfterTheWindowShows()
{
    // Fixed locale for the F9 texts, restored by the scope guard whatever happens.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto restoreLocale = qScopeGuard([] { QLocale::setDefault(QLocale::system()); });
    RunningProgram program;  // its clock says 05/Jan/2007
    program.file.exec("INSERT INTO Stocks VALUES (1, 'Rice', 50, 40, 35, '')");
    {
        const auto till = openDataStore(program.environment().store);
        // Thirty bills from another till: even k gets the earlier day, odd k today. If the bills
        // number from 1, the earlier day holds 1, 3, …, 29 and today 2, 4, …, 30.
        for (int k = 0; k < 30; ++k) {
            BillContent bill;
            bill.date = k % 2 ? QStringLiteral("05/Jan/2007") : QStringLiteral("04/Jan/2007");
            bill.lines[0] = {QStringLiteral("1            Rice"), QStringLiteral("1"), QStringLiteral("010.00"),
                             QStringLiteral("010.00")};
            bill.grandTotal = QStringLiteral("010.00");
            till->saveBill(bill, {});
        }
    }
    // Removes the look-up and its triggers, so the file looks as one made before the look-up
    // existed.
    for (const char* gone : {"DROP TRIGGER kavolar_bill_dates_added", "DROP TRIGGER kavolar_bill_dates_changed",
                             "DROP TABLE kavolar_bill_dates"})
        program.file.exec(QString::fromLatin1(gone));
    // Counts tables and triggers whose names start with kavolar_bill_dates. It is 0 right after
    // the start and 3 at the end.
    const auto lookUpTables = [&] {
        return program.file.query("SELECT count(*) FROM sqlite_master WHERE type IN ('table', 'trigger') AND name LIKE "
                                  "'kavolar_bill_dates%'");
    };
    QVERIFY(program.start());
    // The start-up itself leaves it to the background: the window shows without waiting for it.
    QCOMPARE(lookUpTables(), QStringLiteral("0"));

    // The worker waits between its steps until the test lets it go on.
    QSemaphore reached, goOn;
    // While holding is true, each step of the worker stops and waits. Once it is false the pause
    // returns at once, so the worker can run to its end.
    std::atomic<bool> holding{true};
    // On any exit from the test, including a failed check, the worker is let go with plenty of
    // releases so it never stays blocked.
    const auto letGo = qScopeGuard([&] {
        holding = false;
        goOn.release(100);
    });
    // The lambda is run by the worker between its steps: it signals the test that a step was
    // reached, then waits for leave to go on.
    program.window->makeBillDatesLookUp(
        [&] {
            if (!holding)
                return;
            reached.release();
            goOn.acquire();
        },
        10);
    // A runner exists while the look-up is under way; the test later waits for it to be gone.
    QVERIFY(program.window->billDatesRunner());
    const auto pressF9 = [&] {
        program.messages.boxes.clear();
        QTest::keyClick(program.window.get(), Qt::Key_F9);
        return program.messages.boxes.size() == 1 ? program.messages.boxes[0].text : QString();
    };
    // Saves one bill through the sales panel, two of Rice at 40, which adds 80.00 to today's
    // sales.
    const auto saveThroughThePanel = [&] {
        QTest::mouseClick(program.find<QPushButton>("cmdsale"), Qt::LeftButton);
        test::fillSalesLine(program.find<QWidget>("sellfrm"), 1, QStringLiteral("1            Rice"),
                            QStringLiteral("2"), QStringLiteral("40"));
        QTest::mouseClick(program.find<QPushButton>("cmdbillsave"), Qt::LeftButton);
    };
    // After the first step (the triggers in place, no old bill folded in yet) and after the second.
    const QStringList f9{QStringLiteral("Today, 05/Jan/2007: 16 bills, 230.00 in all."),
                         QStringLiteral("Today, 05/Jan/2007: 17 bills, 310.00 in all.")};
    // Today's 15 bills of 10.00 make 150.00. The first panel bill makes 16 bills and 230.00, the
    // second 17 bills and 310.00, whichever step the worker has reached.
    for (int step = 1; step <= 2; ++step) {
        // Waits up to 20 seconds for the worker to reach a pause.
        QVERIFY(reached.tryAcquire(1, 20000));
        // The title must tell of the sorting while the worker is paused.
        QTRY_VERIFY2(program.window->windowTitle().startsWith(
                         QStringLiteral("Marvane Kavolar 2007 \u2014 sorting the saved bills by date: ")),
                     qPrintable(program.window->windowTitle()));
        program.messages.boxes.clear();
        saveThroughThePanel();
        QVERIFY2(program.messages.boxes.isEmpty(), qPrintable(program.messages.boxes.value(0).text));
        QCOMPARE(pressF9(), f9[step - 1]);
        // Lets the worker take its next step.
        goOn.release();
    }
    holding = false;
    goOn.release();  // for the third step, should it have come to wait already
    // The runner disappears once the look-up ends, and the title returns to the plain one.
    QTRY_VERIFY_WITH_TIMEOUT(!program.window->billDatesRunner(), 20000);
    QCOMPARE(program.window->windowTitle(), QStringLiteral("Marvane Kavolar 2007"));
    // 30 old bills plus the 2 saved through the panel. The first and last bill of each day follow
    // from the numbering: 1-29 for the earlier day, and 2-32 for today.
    QCOMPARE(program.file.query("SELECT count(*) FROM bills"), QStringLiteral("32"));
    // Each date with its first and last bill, as the bills themselves say, and nothing left to fold in.
    QCOMPARE(program.file.query("SELECT group_concat(d, ' ') FROM (SELECT bill_date || ':' || first_bill || '-' || "
                                "last_bill AS d FROM kavolar_bill_dates ORDER BY bill_date)"),
             QStringLiteral("04/Jan/2007:1-29 05/Jan/2007:2-32"));
    // The table and its two triggers; the note of what was left to fold in is gone.
    QCOMPARE(lookUpTables(), QStringLiteral("3"));
    // F9 after the end agrees with the count made while the worker was still running.
    QCOMPARE(pressF9(), f9[1]);
}

QTEST_MAIN(ShellTest)
#include "test_shell.moc"

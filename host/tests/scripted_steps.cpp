/*
 * Carries out a written list of steps on the live window and reports each result on standard
 * output. The steps file is first read into numbered word lists, and one bad line rejects the
 * whole file before anything is clicked. A 50 ms timer on the GUI thread then drives the list: a
 * tick runs steps until one has to wait, and the waiting step is tried again from the start at the
 * next tick, so the program's own events run in between. A failed step ends the event loop with
 * code 7, a failed start-up with code 5. The hold step alone stops that timer itself and starts it
 * again once its measurement is over.
 */
#include "scripted_steps.h"

#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QPaintEvent>
#include <QScrollArea>
#include <QTextStream>

#include <cxxabi.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <typeinfo>
#include <unordered_map>

#include "scripted_support.h"

namespace lw::scripted {

namespace {

// Each step's name and the number of words it takes after it.
const std::map<QString, int>& stepArity() {
    // The number leaves out the step's own name, so "slider" with 2 means three words on the line.
    // The step code indexes its words without checking, relying on readSteps having compared each
    // line with this table.
    static const std::map<QString, int> arity = {
        {QStringLiteral("wait-for"), 1},  {QStringLiteral("wait-gone"), 1},    {QStringLiteral("wait-text"), 1},
        {QStringLiteral("gone-text"), 1}, {QStringLiteral("click"), 1},        {QStringLiteral("press"), 1},
        {QStringLiteral("choose"), 1},    {QStringLiteral("tap"), 1},          {QStringLiteral("slider"), 2},
        {QStringLiteral("type"), 2},      {QStringLiteral("mark"), 1},         {QStringLiteral("play-for"), 1},
        {QStringLiteral("sleep"), 1},     {QStringLiteral("log"), 1},          {QStringLiteral("shot"), 1},
        {QStringLiteral("quit"), 0},      {QStringLiteral("wait-showing"), 1}, {QStringLiteral("hold"), 2},
        {QStringLiteral("look"), 2},      {QStringLiteral("looks"), 3},        {QStringLiteral("looks-not"), 3},
    };
    return arity;
}

// Splits at white space; quotes keep spaces and # inside a word, a backslash takes the next
// character as it is, in quotes too, and a bare # ends the line. For example, type name_field "a
// \"b\"" # note gives the three words type, name_field and a "b".
QStringList splitWords(const QString& line) {
    QStringList words;
    QString word;
    bool quoted = false;
    bool any = false;
    bool escaped = false;
    for (const QChar c : line) {
        if (escaped) {
            word += c;
            // The backslash has already set `any`, so an escaped character needs no more than
            // being added.
            escaped = false;
        } else if (c == QLatin1Char('\\')) {
            escaped = true;
            any = true;
        } else if (c == QLatin1Char('"')) {
            // Setting `any` at the quote makes "" count as an empty word instead of vanishing,
            // which lets a step such as type clear a field.
            quoted = !quoted;
            any = true;
        } else if (c == QLatin1Char('#') && !quoted) {
            break;
        } else if (c.isSpace() && !quoted) {
            // Without `any`, each further space in a run of spaces would add an empty word and
            // spoil the word count.
            if (any) words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    // The last word has no space after it, so it is added here, also when a comment cut the line
    // short.
    if (any) words.push_back(word);
    return words;
}

// Flushed at each line, so that a test reading through a pipe sees a step's result when it happens
// and not when the buffer fills.
void say(const QString& text) {
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

// The line number counts blank and comment lines too, so it matches what an editor shows for the
// steps file.
QString describe(const Step& step) { return QStringLiteral("line %1: %2").arg(step.line).arg(step.words.join(' ')); }

// Whether a click at the widget's centre reaches it, a child of it, or, for a widget that
// lets clicks through to its parent, that parent.
// A widget below or above what its list shows is scrolled into view, as a person scrolls a
// list to what they mean to press; true when it had to be.
bool scrollIntoView(QWidget* target) {
    // Walks up from the target to the nearest scroll area whose viewport holds it and decides
    // there; scroll areas further out are not looked at. A scroll area's own scroll bars lie
    // outside its viewport and so do not count as content.
    for (QWidget* above = target->parentWidget(); above != nullptr; above = above->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(above);
        if (area == nullptr || !area->viewport()->isAncestorOf(target)) continue;
        const QPoint centre = target->mapTo(area->viewport(), target->rect().center());
        if (area->viewport()->rect().contains(centre)) return false;
        // True tells the caller to wait a tick, so the position is looked at afresh after the
        // scrolling and never clicked on the strength of the old one.
        area->ensureWidgetVisible(target);
        return true;
    }
    return false;
}

bool coversItsCentre(QWidget* target) {
    QWidget* window = target->window();
    // childAt gives the topmost child at the point but passes over widgets that let mouse events
    // through, so a transparent target is never found itself. That is why the last line accepts an
    // ancestor of such a target. Anything else found there is a cover.
    QWidget* top = window->childAt(target->mapTo(window, target->rect().center()));
    if (top == nullptr) return false;
    if (top == target || target->isAncestorOf(top)) return true;
    return target->testAttribute(Qt::WA_TransparentForMouseEvents) && top->isAncestorOf(target);
}

// Replaces the field's content: with "abc" in it, typing "xy" leaves "xy", and an empty text just
// clears it. The events are sent, not posted, so each key has been handled before the next one
// goes out.
void typeInto(QLineEdit* edit, const QString& text) {
    edit->setFocus(Qt::OtherFocusReason);
    QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    QCoreApplication::sendEvent(edit, &selectAll);
    QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QCoreApplication::sendEvent(edit, &erase);
    for (const QChar c : text) {
        // Key code 0 with a text is enough, since a line edit inserts the event's text; no table
        // from characters to keys is needed.
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(edit, &key);
        QKeyEvent up(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(edit, &up);
    }
}

// The CPU time each of this process's threads has used so far, by thread id, with the
// thread's name; from the scheduler's nanosecond counters.
struct ThreadTime {
    QString name;
    long long ns = 0;
};

// Gives an empty array when the file cannot be opened, which for a thread's files happens when the
// thread has just ended.
QByteArray readProcFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::map<int, ThreadTime> threadTimes() {
    std::map<int, ThreadTime> times;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = tasks.filePath(tid);
        const QByteArray schedstat = readProcFile(folder + QStringLiteral("/schedstat"));
        // A thread may end between the listing of the folder and this read; it is left out instead
        // of being entered with zero time.
        if (schedstat.isEmpty()) continue;
        // The first number in schedstat is the time spent on the CPU in nanoseconds: "123456 789
        // 10" gives 123456. The name in comm ends with a newline, hence the trimming.
        times[tid.toInt()] = {QString::fromUtf8(readProcFile(folder + QStringLiteral("/comm"))).trimmed(),
                              schedstat.split(' ').front().toLongLong()};
    }
    return times;
}

// The whole process's CPU time, threads that have ended included.
long long processNs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // Widened before the multiplication, so the seconds cannot overflow a narrower type: 2 s and
    // 500 ns give 2000000500.
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Counts the paint events of every widget of the program while it is installed, by the
// widget's own class and object name, with the pixels they asked to repaint.
class PaintCensus : public QObject {
public:
    struct Count {
        int paints = 0;
        long long pixels = 0;
        // Where the widget sits: its parents' types, outermost first.
        QString path;
    };
    // Must stay a container whose entries do not move, as std::map's do not: m_known keeps
    // pointers to the counts while new entries are still being added. Widgets of the same type and
    // object name share one entry.
    std::map<QString, Count> counts;

protected:
    // Only counts; handing on to the base class, which filters nothing out, lets the paint reach
    // its widget as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            Count& count = countOf(watched);
            ++count.paints;
            // The rectangles of a region do not overlap, so their areas can be added: 100 by 20
            // and 10 by 10 make 2100 pixels. Painting the same place again in a later event counts
            // again.
            for (const QRect& rect : static_cast<QPaintEvent*>(event)->region()) {
                count.pixels += static_cast<long long>(rect.width()) * rect.height();
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // A widget is described once: the census runs during the holds it measures, and naming
    // the widget and its parents at every paint would cost more than most paints.
    Count& countOf(QObject* widget) {
        if (const auto known = m_known.find(widget); known != m_known.end()) {
            return *known->second;
        }
        Count& count = counts[describeWidget(widget)];
        // The path comes from the first widget seen under this description; later ones that share
        // the entry keep it, even if they sit elsewhere. Each parent is put in front, so the walk
        // from the inside out still yields the outermost first.
        if (count.path.isEmpty()) {
            for (QObject* parent = widget->parent(); parent != nullptr; parent = parent->parent()) {
                count.path.prepend(describeWidget(parent) + QLatin1Char('/'));
            }
        }
        m_known.emplace(widget, &count);
        // A new widget may be given the address of a destroyed one; without this it would be
        // counted under the old one's name. Only the pointer is forgotten, the counts remain for
        // the report.
        connect(widget, &QObject::destroyed, this, [this, widget] { m_known.erase(widget); });
        return count;
    }

    std::unordered_map<const QObject*, Count*> m_known;

    static QString describeWidget(QObject* widget) {
        // Most of the program's widgets declare no meta-object of their own: the C++ type
        // says which one it is.
        int status = 0;
        // typeid on the dereferenced pointer gives the object's real class, since QObject is
        // polymorphic. The demangled name is allocated with malloc, so it must be released with
        // free; if demangling fails, the raw type name is used.
        std::unique_ptr<char, decltype(&std::free)> name(
            abi::__cxa_demangle(typeid(*widget).name(), nullptr, nullptr, &status), &std::free);
        const QString type =
            status == 0 && name ? QString::fromUtf8(name.get()) : QString::fromUtf8(typeid(*widget).name());
        return widget->objectName().isEmpty() ? type : type + QLatin1Char('#') + widget->objectName();
    }
};

}  // namespace

// On failure `error` is set and the list is empty; on success `error` is left untouched. An empty
// list alone is no sign of failure, as a file of comments gives one too, so callers must look at
// `error`, which must not be null.
std::vector<Step> readSteps(const QString& file, QString* error) {
    std::vector<Step> steps;
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = QStringLiteral("cannot read the steps file ") + file;
        return {};
    }
    QTextStream text(&in);
    int number = 0;
    while (!text.atEnd()) {
        // Counted before blank lines are skipped, so that messages name the real line.
        ++number;
        const QStringList words = splitWords(text.readLine());
        if (words.isEmpty()) continue;
        const auto known = stepArity().find(words.front());
        if (known == stepArity().end()) {
            *error = QStringLiteral("%1:%2: unknown step \"%3\"").arg(file).arg(number).arg(words.front());
            return {};
        }
        // The name itself is one of the words: "slider volume" has 2 words where 3 are needed, and
        // is refused.
        if (words.size() != known->second + 1) {
            *error = QStringLiteral("%1:%2: \"%3\" takes %4 word(s)")
                         .arg(file)
                         .arg(number)
                         .arg(words.front())
                         .arg(known->second);
            return {};
        }
        steps.push_back(Step{number, words});
    }
    return steps;
}

// The window becomes the runner's parent and deletes it, so the runner never outlives the window
// it refers to. Nothing runs until start() is called, and the first tick comes one interval later
// from the event loop.
StepRunner::StepRunner(QMainWindow& window, std::vector<Step> steps, Options options)
    : QObject(&window), m_window(window), m_steps(std::move(steps)), m_options(std::move(options)) {
    m_timer.setInterval(50);
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
}

void StepRunner::start() { m_timer.start(); }

// Everything here runs on the GUI thread, so no step may block: what it waits for can only appear
// after this method has returned to the event loop.
void StepRunner::tick() {
    if (m_window.findChild<QWidget*>(QStringLiteral("startup_failed_app")) != nullptr) {
        m_timer.stop();
        say(QStringLiteral("FAILED: Lorewell could not start; see the failure screen"));
        saveShot(QStringLiteral("failed"));
        QCoreApplication::exit(5);
        return;
    }
    // Several quick steps may run in one tick; a waiting one ends it.
    while (m_next < m_steps.size()) {
        const Step& step = m_steps[m_next];
        // The start times are taken at a step's first try only, so retries measure from there. A
        // "play-for 3" first tried at 10.0 s of captured sound is done once 13.0 s are reached.
        if (!m_started) {
            m_started = true;
            m_stepStart = std::chrono::steady_clock::now();
            m_stepCaptureStart = capturedSeconds();
            m_lastWhy.clear();
        }
        const Outcome outcome = run(step);
        // Whoever returned this has already gone through fail(), which stopped the timer and
        // reported the step.
        if (outcome == Outcome::failed) {
            return;
        }
        if (outcome == Outcome::waiting) {
            // Checked only after a try that still had to wait, so a step that succeeds late still
            // counts as done. The limit is wall-clock time and covers sleep and play-for as well;
            // a hold escapes it, because no tick comes while it runs and the next try finds it
            // finished.
            if (std::chrono::steady_clock::now() - m_stepStart > m_options.stepTimeout) {
                fail(step, QStringLiteral("timed out") + (m_lastWhy.isEmpty() ? QString() : ": " + m_lastWhy));
            }
            return;
        }
        ++m_next;
        m_started = false;
        // Returns ahead of the quitAtEnd branch: the close that this step queued is left to take
        // its course, with no quit() overtaking it.
        if (step.words.front() == QLatin1String("quit")) {
            m_timer.stop();
            say(QStringLiteral("steps: all %1 done").arg(m_steps.size()));
            return;
        }
    }
    m_timer.stop();
    say(QStringLiteral("steps: all %1 done").arg(m_steps.size()));
    if (m_options.quitAtEnd) {
        QCoreApplication::quit();
    }
}

// Makes one try at a step. Widgets are looked up anew each time, as a page may have been rebuilt
// since the last tick. Steps that cannot succeed by waiting call fail() first and then return
// failed.
StepRunner::Outcome StepRunner::run(const Step& step) {
    const QString& name = step.words.front();
    const QString first = step.words.size() > 1 ? step.words[1] : QString();
    // Keeps the reason of the latest try, which the timeout message then shows after "timed out".
    const auto waitingFor = [this](QString why) {
        m_lastWhy = std::move(why);
        return Outcome::waiting;
    };
    if (name == QLatin1String("wait-for")) {
        if (visibleNamed(m_window, first) == nullptr) return waitingFor(first + " is not shown");
        say(QStringLiteral("shown: ") + first);
        return Outcome::done;
    }
    if (name == QLatin1String("wait-gone")) {
        if (visibleNamed(m_window, first) != nullptr) return waitingFor(first + " is still shown");
        say(QStringLiteral("gone: ") + first);
        return Outcome::done;
    }
    if (name == QLatin1String("wait-text")) {
        if (visibleWithAccessibleName(m_window, first) == nullptr) return waitingFor("\"" + first + "\" is not shown");
        say(QStringLiteral("shown: \"%1\"").arg(first));
        return Outcome::done;
    }
    if (name == QLatin1String("wait-showing")) {
        if (visibleShowing(m_window, first) == nullptr) return waitingFor("\"" + first + "\" is not shown");
        say(QStringLiteral("showing: \"%1\"").arg(first));
        return Outcome::done;
    }
    if (name == QLatin1String("gone-text")) {
        if (visibleWithAccessibleName(m_window, first) != nullptr)
            return waitingFor("\"" + first + "\" is still shown");
        say(QStringLiteral("gone: \"%1\"").arg(first));
        return Outcome::done;
    }
    if (name == QLatin1String("click") || name == QLatin1String("press") || name == QLatin1String("tap") ||
        name == QLatin1String("choose")) {
        // The verb decides how the word is read: press goes by the accessible name, choose by what
        // visibleShowing finds, click and tap by the object name.
        QWidget* target = name == QLatin1String("press")    ? visibleWithAccessibleName(m_window, first)
                          : name == QLatin1String("choose") ? visibleShowing(m_window, first)
                                                            : visibleNamed(m_window, first);
        if (target == nullptr) return waitingFor(first + " is not shown");
        if (name != QLatin1String("tap") && scrollIntoView(target)) return waitingFor(first + " is scrolled into view");
        // A person clicks what has come to rest and what nothing covers: a panel sliding in
        // moves its buttons, and a closing one still takes the clicks meant for what it covers.
        const QRect place(target->mapTo(target->window(), QPoint(0, 0)), target->size());
        // A click needs two looks in a row with the same widget at the same place and size. At x =
        // 400, 300, 300 the first look only records, the second sees a move, and the third goes on
        // to the click.
        if (place != m_lastPlace || target != m_lastTarget) {
            m_lastPlace = place;
            m_lastTarget = target;
            return waitingFor(first + " is moving");
        }
        if (name != QLatin1String("tap") && !coversItsCentre(target)) return waitingFor(first + " is covered");
        // Forgotten before the click, so the next step must see its target at rest twice, even if
        // it is the same widget.
        m_lastTarget = nullptr;
        if (name == QLatin1String("tap")) {
            if (!clickSector(target)) {
                fail(step, first + " is not a wheel sector");
                return Outcome::failed;
            }
        } else {
            click(target);
        }
        // The time is read after the click was delivered, so whatever the program did directly in
        // its handler lies before it.
        say(QStringLiteral("%1: %2 at %3 s").arg(name, first).arg(capturedSeconds(), 0, 'f', 3));
        return Outcome::done;
    }
    if (name == QLatin1String("slider")) {
        QWidget* slider = visibleNamed(m_window, first);
        if (slider == nullptr) return waitingFor(first + " is not shown");
        bool ok = false;
        const double fraction = step.words[2].toDouble(&ok);
        if (!ok) {
            fail(step, QStringLiteral("the fraction is not a number"));
            return Outcome::failed;
        }
        pressSliderAt(slider, fraction);
        say(QStringLiteral("slider: %1 to %2 at %3 s").arg(first, step.words[2]).arg(capturedSeconds(), 0, 'f', 3));
        return Outcome::done;
    }
    if (name == QLatin1String("type")) {
        QWidget* field = visibleNamed(m_window, first);
        if (field == nullptr) return waitingFor(first + " is not shown");
        auto* edit = qobject_cast<QLineEdit*>(field);
        // The name may belong to a widget that wraps the text field; then the line edit found
        // inside it is used.
        if (edit == nullptr) edit = field->findChild<QLineEdit*>();
        if (edit == nullptr) {
            fail(step, first + " holds no text field");
            return Outcome::failed;
        }
        typeInto(edit, step.words[2]);
        say(QStringLiteral("typed: ") + step.words[2]);
        return Outcome::done;
    }
    if (name == QLatin1String("mark")) {
        say(QStringLiteral("mark: %1 %2").arg(first).arg(capturedSeconds(), 0, 'f', 3));
        return Outcome::done;
    }
    if (name == QLatin1String("play-for")) {
        // Measured in captured sound, not wall-clock time, so the capture holds the asked length
        // even when the sound runs slower than real time.
        if (capturedSeconds() - m_stepCaptureStart < first.toDouble()) {
            return waitingFor(QStringLiteral("%1 s captured of %2")
                                  .arg(capturedSeconds() - m_stepCaptureStart, 0, 'f', 2)
                                  .arg(first));
        }
        return Outcome::done;
    }
    if (name == QLatin1String("look")) {
        QWidget* widget = visibleNamed(m_window, step.words[2]);
        if (widget == nullptr) return waitingFor(step.words[2] + " is not shown");
        // Here the remembered name comes first and the widget second, while looks and looks-not
        // take the widget first. A later look under the same name replaces the picture.
        m_looks[first] = widget->grab().toImage();
        say(QStringLiteral("look: %1 of %2").arg(first, step.words[2]));
        return Outcome::done;
    }
    if (name == QLatin1String("looks") || name == QLatin1String("looks-not")) {
        const auto remembered = m_looks.find(step.words[2]);
        if (remembered == m_looks.end()) {
            fail(step, QStringLiteral("no look was remembered as ") + step.words[2]);
            return Outcome::failed;
        }
        const bool wantSame = name == QLatin1String("looks");
        // The limit of these steps is also counted in captured sound; if none arrives, this stays
        // at zero and the step's general timeout ends the wait.
        const double waited = capturedSeconds() - m_stepCaptureStart;
        QWidget* widget = visibleNamed(m_window, first);
        // The widget draws from what it shows, so the same state gives the same picture.
        if (widget != nullptr && (widget->grab().toImage() == remembered->second) == wantSame) {
            say(QStringLiteral("%1: %2 %3 %4 after %5 s")
                    .arg(name, first, wantSame ? "as" : "unlike", step.words[2])
                    .arg(waited, 0, 'f', 2));
            return Outcome::done;
        }
        // Tested after the comparison, so even a limit of 0 gives the widget one try.
        if (waited > step.words[3].toDouble()) {
            fail(step, QStringLiteral("%1 still looks %2 %3 after %4 s of sound")
                           .arg(first, wantSame ? "unlike" : "as", step.words[2])
                           .arg(waited, 0, 'f', 2));
            return Outcome::failed;
        }
        return waitingFor(first + (widget == nullptr ? " is not shown" : " has not changed its look"));
    }
    if (name == QLatin1String("sleep")) {
        // Ends at the first tick past the time, so a sleep of 120 ms takes about 150 with ticks
        // every 50.
        if (std::chrono::steady_clock::now() - m_stepStart < std::chrono::milliseconds(first.toInt())) {
            return Outcome::waiting;
        }
        return Outcome::done;
    }
    if (name == QLatin1String("log")) {
        if (!logHolds(first)) return waitingFor(QStringLiteral("the log does not hold \"") + first + "\"");
        say(QStringLiteral("logged: ") + first);
        return Outcome::done;
    }
    if (name == QLatin1String("shot")) {
        saveShot(first);
        return Outcome::done;
    }
    if (name == QLatin1String("hold")) {
        return hold(step);
    }
    if (name == QLatin1String("quit")) {
        say(QStringLiteral("quit: closing the window at %1 s").arg(capturedSeconds(), 0, 'f', 3));
        // Queued: the window closes from the event loop, as a click on its close button would.
        QMetaObject::invokeMethod(
            &m_window, [this] { m_window.close(); }, Qt::QueuedConnection);
        return Outcome::done;
    }
    fail(step, QStringLiteral("unknown step"));
    return Outcome::failed;
}

// Runs in two calls. The first checks the words, schedules the measurement and returns waiting
// with the timer stopped; the callback at the end sets m_holdOver and restarts the timer, and the
// next tick's call then finds the flag and finishes.
StepRunner::Outcome StepRunner::hold(const Step& step) {
    if (m_holdOver) {
        // Cleared so that a later hold in the same list measures again instead of ending at once.
        m_holdOver = false;
        return Outcome::done;
    }
    const QString label = step.words[1];
    bool ok = false;
    const double seconds = step.words[2].toDouble(&ok);
    if (!ok || seconds <= 0) {
        fail(step, QStringLiteral("the seconds are not a positive number"));
        return Outcome::failed;
    }
    // Nothing of ours runs meanwhile: the step timer stops until the hold is over.
    m_timer.stop();
    // Gives animations and other work started by the steps before time to die down, so that they
    // do not count in the figures.
    constexpr int kSettleMs = 2000;
    QTimer::singleShot(kSettleMs, this, [this, label, seconds] {
        auto* census = new PaintCensus;
        // The runner owns the census, so it goes too if the window closes in the middle of a hold.
        census->setParent(this);
        qApp->installEventFilter(census);
        const auto threadsBefore = threadTimes();
        // Taken after the threads' files are read, and at the end before they are read again, so
        // that the process figure does not include the cost of that reading.
        const long long processBefore = processNs();
        const auto wallBefore = std::chrono::steady_clock::now();
        // The starting values are captured by copy, since the enclosing callback has long returned
        // when this one runs.
        QTimer::singleShot(static_cast<int>(seconds * 1000), this, [=, this] {
            const long long processAfter = processNs();
            const auto threadsAfter = threadTimes();
            // The time that really passed is used, not the time asked for, because the timer may
            // fire late.
            const double wallNs =
                std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - wallBefore).count();
            qApp->removeEventFilter(census);
            // A share of one core: 50 ms of CPU time in 2 s is 2.5 %, and several busy threads
            // together can exceed 100 %.
            const auto percent = [wallNs](long long ns) { return 100.0 * static_cast<double>(ns) / wallNs; };
            say(QStringLiteral("hold: %1 %2 s process %3 %")
                    .arg(label)
                    .arg(wallNs / 1e9, 0, 'f', 2)
                    .arg(percent(processAfter - processBefore), 0, 'f', 2));
            // On Linux the main thread's id equals the process id, which is how the GUI thread is
            // told from the others.
            const int gui = static_cast<int>(getpid());
            for (const auto& [tid, after] : threadsAfter) {
                const auto before = threadsBefore.find(tid);
                // A thread that started during the hold has no earlier value and counts from zero.
                // One that ended during it is not listed, though its time is in the process
                // figure.
                const long long used = after.ns - (before == threadsBefore.end() ? 0 : before->second.ns);
                if (used <= 0) continue;
                say(QStringLiteral("hold-thread: %1 %2 %3 %4 %")
                        .arg(label, tid == gui ? QStringLiteral("gui") : QStringLiteral("other"))
                        .arg(QString(after.name).replace(QLatin1Char(' '), QLatin1Char('_')))
                        .arg(percent(used), 0, 'f', 3));
            }
            std::vector<std::pair<QString, PaintCensus::Count>> painted(census->counts.begin(), census->counts.end());
            // The innermost of the widgets painted most often first: what asks for the paints.
            std::sort(painted.begin(), painted.end(), [](const auto& a, const auto& b) {
                // Of two widgets with 60 paints each, the one with 400 pixels comes before the one
                // with 90000, as a child is usually smaller than the parent painted along with it.
                // The name settles the remaining ties, so the order is repeatable.
                if (a.second.paints != b.second.paints) return a.second.paints > b.second.paints;
                return a.second.pixels != b.second.pixels ? a.second.pixels < b.second.pixels : a.first < b.first;
            });
            int paints = 0;
            long long pixels = 0;
            // The totals cover every painted widget, although only the first 40 are listed below.
            for (const auto& [widget, count] : painted) {
                paints += count.paints;
                pixels += count.pixels;
            }
            say(QStringLiteral("hold-paints: %1 %2 paint events, %3 pixels").arg(label).arg(paints).arg(pixels));
            for (std::size_t i = 0; i < painted.size() && i < 40; ++i) {
                say(QStringLiteral("hold-painted: %1 %2 x%3 %4 pixels in %5")
                        .arg(label, painted[i].first)
                        .arg(painted[i].second.paints)
                        .arg(painted[i].second.pixels)
                        .arg(painted[i].second.path));
            }
            census->deleteLater();
            m_holdOver = true;
            m_timer.start();
        });
    });
    return Outcome::waiting;
}

// The timer stops first, so no further step is tried. exit() only asks the event loop to end, so
// callers must still return at once.
void StepRunner::fail(const Step& step, const QString& why) {
    m_timer.stop();
    say(QStringLiteral("FAILED %1: %2").arg(describe(step), why));
    saveShot(QStringLiteral("failed"));
    QCoreApplication::exit(7);
}

void StepRunner::saveShot(const QString& label) {
    // Without a folder, screenshots are silently left out, and a shot step still counts as done.
    if (m_options.shotsFolder.isEmpty()) return;
    QDir().mkpath(m_options.shotsFolder);
    // One counter serves the named shots and the failure shot, so the files sort in the order they
    // were taken: 01-home.png, then 02-failed.png.
    const QString file =
        QStringLiteral("%1/%2-%3.png").arg(m_options.shotsFolder).arg(++m_shots, 2, 10, QLatin1Char('0')).arg(label);
    if (m_window.grab().save(file)) {
        say(QStringLiteral("shot: ") + file);
    } else {
        say(QStringLiteral("shot: could not write ") + file);
    }
}

bool StepRunner::logHolds(const QString& text) {
    QFile log(newestLog());
    // A log that cannot be opened counts as not holding the text, so the step goes on waiting.
    if (!log.open(QIODevice::ReadOnly)) return false;
    // Each log step looks past what the one before it found, so the steps name lines in
    // the order they must come.
    const QString all = QString::fromUtf8(log.readAll());
    const qsizetype at = all.indexOf(text, m_logOffset);
    if (at < 0) return false;
    // Moved only on a hit, so retries search the same stretch again as the log grows. A text of 8
    // characters found at 100 makes the next search start at 108.
    m_logOffset = at + text.size();
    return true;
}

}  // namespace lw::scripted

#pragma once

// A small language of named steps for the scripted host: a script file holds one step per
// line, run in order on the program's own event loop. A step that waits (for a widget, for
// captured sound, for a log line) is tried again every 50 ms until it holds or its time runs
// out; a step that fails prints why, leaves a screenshot and ends the program with 7.
//
//   wait-for NAME                 a widget of that object name is shown
//   wait-gone NAME                no widget of that name is shown any more
//   wait-text "TEXT"              a widget with that accessible name (a button's label) is shown
//   gone-text "TEXT"              none is shown any more
//   wait-showing "TEXT"           a label or text field showing exactly TEXT is shown
//   click NAME                    press and release the shown widget of that name
//   press "TEXT"                  the same for the shown widget with that accessible name
//   choose "TEXT"                 the same for the shown label or text field showing TEXT
//                                 (click, press and choose first scroll a list that holds
//                                 the widget out of view until it is in view)
//   tap KEY                       press a wheel sector by its key, inside its own slice
//   slider NAME FRACTION          press the slider of that name at that share of its track
//   type NAME "TEXT"              replace the text of that field (or the field inside it)
//   mark LABEL                    print "mark: LABEL SECONDS", the capture's length now
//   play-for SECONDS              wait until SECONDS more sound are captured
//   sleep MS                      wait that long
//   log "TEXT"                    wait until this start's log holds TEXT after what the
//                                 previous log step found
//   shot LABEL                    save the window as NN-LABEL.png in the shots folder
//   look LABEL NAME               remember how the shown widget of that name looks now
//   looks NAME LABEL SECONDS      it looks as remembered under LABEL again before SECONDS
//                                 more sound are captured (a lit slot gone dark)
//   looks-not NAME LABEL SECONDS  it looks otherwise than LABEL before then (a slot lit)
//   hold LABEL SECONDS            leave the screen alone: 2 s to settle, then SECONDS during
//                                 which nothing is touched (this runner's own polling stops
//                                 too); prints the process's CPU over them, per thread, and
//                                 which widgets were painted how often ("hold: LABEL ...")
//   quit                          close the main window, as a person closes it
//
// Words are split at spaces; double quotes keep a text with spaces together and a backslash
// takes the next character as it is. "#" starts a comment.

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <map>
#include <vector>

class QMainWindow;

namespace lw::scripted {

struct Step {
    int line = 0;
    QStringList words;
};

// Fails with a message naming the line when a step is unknown or lacks its words.
std::vector<Step> readSteps(const QString& file, QString* error);

class StepRunner : public QObject {
public:
    struct Options {
        QString shotsFolder;
        // Ends the program after the last step unless the script quit it itself.
        bool quitAtEnd = true;
        std::chrono::milliseconds stepTimeout = std::chrono::seconds(90);
    };

    StepRunner(QMainWindow& window, std::vector<Step> steps, Options options);
    void start();

private:
    enum class Outcome { done, waiting, failed };

    void tick();
    Outcome run(const Step& step);
    void fail(const Step& step, const QString& why);
    void saveShot(const QString& label);
    bool logHolds(const QString& text);
    Outcome hold(const Step& step);

    QMainWindow& m_window;
    std::vector<Step> m_steps;
    Options m_options;
    QTimer m_timer;
    std::size_t m_next = 0;
    int m_shots = 0;
    bool m_started = false;
    std::chrono::steady_clock::time_point m_stepStart;
    double m_stepCaptureStart = 0;
    QString m_lastWhy;
    qsizetype m_logOffset = 0;
    // Where the widget to click was at the last try: it is clicked once it stays put.
    QPointer<QWidget> m_lastTarget;
    QRect m_lastPlace;
    // Whether the hold under way has had its time.
    bool m_holdOver = false;
    // Pictures of widgets remembered by "look", by label.
    std::map<QString, QImage> m_looks;
};

}  // namespace lw::scripted

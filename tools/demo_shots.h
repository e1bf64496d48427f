#pragma once

// What the screenshot programs share: the "--shot DIR [--check]" command line, rendering a
// window into an image, writing it as a PNG and, with --check, reporting the pixel probes
// that failed. Each program decides what to draw and where to look.

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace lw::demo {

// One look at a picture: what must be there, whether it is, and the colour seen.
struct Probe {
    std::string what;
    bool ok;
    QColor seen;
};

// The sum of the channel differences, a rough distance between two colours.
inline double distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// Offscreen unless the caller chose a platform; call before the application is made.
inline void preferOffscreen() {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
}

// A widget as it is drawn now, over black.
inline QImage renderWidget(QWidget& widget, QSize size = QSize()) {
    QImage image(size.isValid() ? size : widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    widget.render(&image);
    return image;
}

// The output folder and whether to probe, from "--shot DIR [--check]"; writes the PNGs
// and keeps count of what was written and what failed.
class ShotWriter {
public:
    ShotWriter(QString out, bool check) : m_out(std::move(out)), m_check(check) {}

    // None (after printing the usage) when the command line names no folder; the folder
    // exists afterwards.
    static std::optional<ShotWriter> fromArguments(int argc, char** argv, const char* program) {
        QString out;
        bool check = false;
        for (int i = 1; i < argc; ++i) {
            const QString arg = QString::fromLocal8Bit(argv[i]);
            if (arg == QLatin1String("--shot") && i + 1 < argc) {
                out = QString::fromLocal8Bit(argv[++i]);
            } else if (arg == QLatin1String("--check")) {
                check = true;
            }
        }
        if (out.isEmpty()) {
            std::fprintf(stderr, "usage: %s --shot DIR [--check]\n", program);
            return std::nullopt;
        }
        QDir().mkpath(out);
        return ShotWriter(out, check);
    }

    const QString& folder() const { return m_out; }
    bool checking() const { return m_check; }
    // `name` without folder and extension.
    QString fileFor(const QString& name) const { return QStringLiteral("%1/%2.png").arg(m_out, name); }

    // Writes the picture; with --check the probes are then looked at (made only then).
    // False when the file could not be written.
    bool write(const QString& name, const QImage& image, const std::function<std::vector<Probe>()>& probes = {}) {
        const QString file = fileFor(name);
        if (!image.save(file)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(file));
            ++m_failures;
            return false;
        }
        ++m_written;
        if (m_check && probes) {
            report(file, probes());
        }
        return true;
    }

    // Probes of something that is not a written picture (or looked at after writing it).
    void report(const QString& file, const std::vector<Probe>& probes) {
        for (const Probe& p : probes) {
            if (!p.ok) {
                ++m_failures;
                std::fprintf(stderr, "FAIL %s: %s (seen %s)\n", qPrintable(file), p.what.c_str(),
                             qPrintable(p.seen.name(QColor::HexArgb)));
            }
        }
    }
    void fail(const QString& what) {
        ++m_failures;
        std::fprintf(stderr, "FAIL %s\n", qPrintable(what));
    }

    int written() const { return m_written; }
    int failures() const { return m_failures; }

    // Prints what was done; the program's exit code.
    int finish() const {
        std::printf("%d pictures written under %s\n", m_written, qPrintable(m_out));
        if (m_failures > 0) {
            std::fprintf(stderr, "%d checks failed\n", m_failures);
            return 1;
        }
        return 0;
    }

private:
    QString m_out;
    bool m_check;
    int m_written = 0;
    int m_failures = 0;
};

}  // namespace lw::demo

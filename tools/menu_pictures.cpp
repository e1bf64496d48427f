// Paints the main menu's two pictures into the App's assets: the Visit Store banner
// (assets/images/visit_store.jpg) and the logo of the landscape app bar
// (assets/images/logo2.png). The results are committed; run it again only to change them:
//   QT_QPA_PLATFORM=offscreen menu-pictures app/assets/images

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>
#include <random>

namespace {

const QColor kAccent1(0x5B, 0x58, 0xDC);
const QColor kAccent2(0xD9, 0x46, 0x9C);
const QColor kLight(0xF0, 0xED, 0xFF);

void ring(QPainter& p, QPointF centre, double radius, double width) {
    QLinearGradient sweep(centre + QPointF(radius, -radius), centre + QPointF(-radius, radius));
    sweep.setColorAt(0, kAccent1);
    sweep.setColorAt(1, kAccent2);
    p.setPen(QPen(QBrush(sweep), width));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, radius, radius);
    p.setPen(Qt::NoPen);
    p.setBrush(kLight);
    p.drawEllipse(centre, radius * 0.22, radius * 0.22);
}

// A stall at night: shelves of records under a warm glow, the application's rings above.
// The menu shows a 150-high band around 22 % from the top, so the rings sit there.
QImage storeBanner() {
    QImage image(1880, 600, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 600);
    sky.setColorAt(0, QColor(0x2A, 0x1F, 0x5C));
    sky.setColorAt(1, QColor(0x0C, 0x0C, 0x0C));
    p.fillRect(image.rect(), sky);
    QRadialGradient glow(QPointF(940, 170), 700);
    glow.setColorAt(0, QColor(0xD9, 0x46, 0x9C, 110));
    glow.setColorAt(1, QColor(0xD9, 0x46, 0x9C, 0));
    p.fillRect(image.rect(), glow);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> x(0, 1880);
    std::uniform_real_distribution<double> y(0, 330);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 70; ++i) {
        p.setBrush(QColor(0xF0, 0xED, 0xFF, 60 + i % 4 * 40));
        const double r = 1.5 + i % 3;
        p.drawEllipse(QPointF(x(random), y(random)), r, r);
    }
    ring(p, QPointF(420, 150), 96, 22);
    ring(p, QPointF(940, 130), 64, 16);
    ring(p, QPointF(1460, 150), 96, 22);
    // Shelves with the spines of records, lit from above.
    for (int shelf = 0; shelf < 2; ++shelf) {
        const double top = 360 + shelf * 120;
        double left = 60;
        std::uniform_int_distribution<int> width(10, 26);
        std::uniform_int_distribution<int> shade(0, 2);
        while (left < 1820) {
            const int w = width(random);
            const QColor base =
                shade(random) == 0 ? kAccent1 : (shade(random) == 1 ? kAccent2 : QColor(0x46, 0x45, 0x4D));
            QLinearGradient spine(0, top, 0, top + 100);
            spine.setColorAt(0, base.lighter(120));
            spine.setColorAt(1, base.darker(260));
            p.fillRect(QRectF(left, top, w - 3, 100), spine);
            left += w;
        }
        p.fillRect(QRectF(40, top + 100, 1800, 10), QColor(0x1E, 0x1E, 0x21));
    }
    return image;
}

QImage logo() {
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    ring(p, QPointF(128, 128), 92, 26);
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: menu-pictures FOLDER\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    bool written = storeBanner().save(folder + QStringLiteral("/visit_store.jpg"), "JPG", 88);
    written = logo().save(folder + QStringLiteral("/logo2.png"), "PNG") && written;
    if (!written) {
        std::fprintf(stderr, "could not write the pictures into %s\n", argv[1]);
        return 1;
    }
    return 0;
}

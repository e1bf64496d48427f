#pragma once

#include <QImage>
#include <QRect>
#include <QWidget>

#include <vector>

namespace lw::test {

// Widgets of the kit carry no meta-object of their own, so children are found by type.
template <class W>
std::vector<W*> childrenOf(QWidget* root) {
    std::vector<W*> found;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (auto* t = dynamic_cast<W*>(w)) {
            found.push_back(t);
        }
    }
    return found;
}

template <class W>
W* childOf(QWidget* root) {
    const std::vector<W*> found = childrenOf<W>(root);
    return found.empty() ? nullptr : found.front();
}

// The pixels of `box` in a painting whose grey level is above `threshold`: where a light
// text or icon was drawn over the dark faces.
inline int brightPixelsIn(const QImage& shot, const QRect& box, int threshold) {
    int bright = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) bright += qGray(shot.pixel(x, y)) > threshold;
    }
    return bright;
}

}  // namespace lw::test

#pragma once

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

}  // namespace lw::test

#pragma once

// The small line icons of the scene list, its dialogs and its toolbar, drawn by us so they
// stay sharp at any pixel ratio and take the colour they are asked for.

#include <QColor>
#include <QImage>
#include <QRectF>

class QPainter;

namespace lw {

enum class ListIcon {
    close,  // a cross; turned by 45 degrees it reads as a plus
    plus,
    arrowRight,
    editCircle,
    saveAs,
    cancelCircle,
    errorOutline,
    gear,
    opacity,
    eye,
    brokenImage,
    moon,
    twilight,
    sun,
    edit,
    triangle,
};

void paintListIcon(QPainter& painter, const QRectF& box, ListIcon icon, const QColor& color);
// The icon as an image of `logicalSize` at the given pixel ratio.
QImage listIconImage(ListIcon icon, double logicalSize, const QColor& color, double pixelRatio = 2.0);

}  // namespace lw

/*
 * Converts packed TColor values to QColor and builds fixed-size glyph lists from Qt resources,
 * filling any gap with a transparent blank of the list's size. Small helpers restyle Qt widgets:
 * flat icon-only tool buttons, a button's icon, and palette or font changes on a single widget.
 */
#include "vcl/Graphics.h"

#include <QAbstractButton>
#include <QFont>
#include <QPalette>
#include <QProgressBar>
#include <QToolButton>
#include <QWidget>

namespace vcl {

QColor ColorFromTColor(TColor color) {
    // The red channel sits in the low byte, then green, then blue: 0x00FF8000 gives red 0x00,
    // green 0x80, blue 0xFF, and bits above the third byte are ignored.
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

namespace {
QPixmap Blank(int width, int height) {
    QPixmap blank(width, height);
    blank.fill(Qt::transparent);
    return blank;
}
}  // namespace

TImageList TImageList::FromResources(const QString& prefix, int count, int width, int height) {
    TImageList list(width, height);
    for (int i = 0; i < count; ++i) {
        QPixmap glyph(QStringLiteral(":/%1_%2.png").arg(prefix).arg(i));
        // A missing resource still takes its slot as a blank, so index i keeps matching the file
        // ":/prefix_i.png".
        list.Add(glyph.isNull() ? Blank(width, height) : glyph);
    }
    return list;
}

void TImageList::Add(const QPixmap& glyph) { glyphs_.push_back(glyph); }

QPixmap TImageList::GetBitmap(int index) const {
    // An out-of-range index, negative included, yields a transparent blank of the list's size
    // instead of failing.
    if (index < 0 || index >= Count()) return Blank(width_, height_);
    // copy() returns a detached pixmap, so changes the caller makes do not reach the stored glyph.
    return glyphs_[static_cast<size_t>(index)].copy();
}

void MakeSpeedButton(QToolButton* button) {
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; }"));
}

void SetGlyph(QAbstractButton* button, const QPixmap& glyph) {
    button->setIcon(QIcon(glyph));
    button->setIconSize(glyph.size());
}

void SetFontColor(QWidget* widget, TColor color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, ColorFromTColor(color));
    widget->setPalette(palette);
}

void SetFontName(QWidget* widget, const std::string& name) {
    QFont font = widget->font();
    // Qt tries the families in order, so the fallback is used only when the named family cannot be
    // found.
    font.setFamilies({QString::fromStdString(name), QString::fromLatin1(kFallbackFont)});
    widget->setFont(font);
}

void SetProgressBarColor(QProgressBar* bar, TColor color) {
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Highlight, ColorFromTColor(color));
    bar->setPalette(palette);
}

}  // namespace vcl

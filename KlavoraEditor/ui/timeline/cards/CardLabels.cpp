#include "KlavoraEditor/ui/timeline/cards/CardLabels.h"

#include <QFontInfo>
#include <QFontMetricsF>

#include <cmath>

namespace klavora::editor {
namespace {

bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return u == 0x0A || u == 0x0B || u == 0x0C || u == 0x0D || u == 0x85 || u == 0x2028 || u == 0x2029;
}

}  // namespace

QFont cardInterfaceFont(double points, QFont::Weight weight) {
    QFont font(kCardInterfaceFamily);
    font.setStyleHint(QFont::SansSerif);
    // The sizes are interface points, one logical pixel each.
    font.setPointSizeF(points * 72.0 / 96.0);
    font.setWeight(weight);
    return font;
}

double lineHeightOf(const QFont& font) {
    const QFontMetricsF metrics(font);
    return std::ceil(metrics.ascent() + metrics.descent() + metrics.leading());
}

CardLabels::CardLabels(const QColor& labelInk) {
    name = {cardInterfaceFont(10.5, QFont::Medium), labelInk};
    linkedName = name;
    linkedName.font.setUnderline(true);
    tag = {cardInterfaceFont(9.5, QFont::DemiBold), labelInk};
    alertTag = {tag.font, QColor(Qt::white)};
    nameLineHeight = lineHeightOf(name.font);
    tagLineHeight = lineHeightOf(tag.font);
    usesBrandTypeface = QFontInfo(name.font).family() == kCardInterfaceFamily;
}

double CardLabels::nameWidth(const QString& text) {
    if (auto it = nameWidths.find(text); it != nameWidths.end()) return it->second;
    if (nameWidths.size() > kMaxCachedWidths) nameWidths.clear();
    const double width = std::ceil(QFontMetricsF(name.font).horizontalAdvance(text));
    nameWidths.emplace(text, width);
    return width;
}

std::vector<QString> nonEmptyLines(const QString& text) {
    std::vector<QString> lines;
    QString piece;
    for (QChar c : text) {
        if (isLineBreak(c)) {
            if (!piece.isEmpty()) lines.push_back(piece);
            piece.clear();
        } else {
            piece.append(c);
        }
    }
    if (!piece.isEmpty()) lines.push_back(piece);
    return lines;
}

QString cardTitle(const QString& text) {
    for (const QString& line : nonEmptyLines(text)) {
        qsizetype begin = 0, end = line.size();
        while (begin < end && (line[begin] == u' ' || line[begin] == u'\t')) ++begin;
        while (end > begin && (line[end - 1] == u' ' || line[end - 1] == u'\t')) --end;
        if (begin < end) return line.mid(begin, end - begin);
    }
    return text;
}

}  // namespace klavora::editor

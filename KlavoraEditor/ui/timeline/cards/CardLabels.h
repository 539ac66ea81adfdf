#pragma once
// The fonts and text colours of clip card names and tags, their line heights, and a bounded cache
// of measured name widths. Also the clean-up that turns a clip's display name into its card title.

#include <QColor>
#include <QFont>
#include <QString>

#include <unordered_map>
#include <vector>

namespace klavora::editor {

struct CardTextStyle {
    QFont font;
    QColor color;
};

class CardLabels {
public:
    static constexpr std::size_t kMaxCachedWidths = 4095;

    explicit CardLabels(const QColor& labelInk);

    // Width of a name in the name style, rounded up to a whole point; measured once per name.
    double nameWidth(const QString& name);

    CardTextStyle name;
    CardTextStyle linkedName;  // the name underlined
    CardTextStyle tag;
    CardTextStyle alertTag;    // white on the alert fill
    double nameLineHeight = 0;
    double tagLineHeight = 0;
    bool usesBrandTypeface = false;  // the interface face is installed, not a stand-in
    std::unordered_map<QString, double> nameWidths;
};

inline const QString kCardInterfaceFamily = QStringLiteral("Geist");

// The interface font at a size in points (one point per logical pixel) and weight.
QFont cardInterfaceFont(double points, QFont::Weight weight);
// ceil(ascent + descent + leading) of a font.
double lineHeightOf(const QFont& font);

// The pieces of a text between line breaks (LF, VT, FF, CR, NEL, LS, PS), empty pieces dropped.
std::vector<QString> nonEmptyLines(const QString& text);
// The first line that is not blank, trimmed of spaces and tabs; the text itself when there is none.
QString cardTitle(const QString& text);

}  // namespace klavora::editor

#pragma once
// The behaviour of the tone-curve editor behind its view: the edited channel and the selected point,
// drags (with a fine mode), double-clicks, keys and assistive steps, each reported live while a drag
// moves and once per finished edit, and the frame histograms drawn behind the curve. A channel that
// ends as the straight diagonal is reported as an empty list (untouched). Main thread only.

#include "KlavoraEditor/core/grade/CurvePad.h"
#include "KlavoraEditor/core/grade/ToneCurve.h"

#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace klavora::editor {

class ToneCurveEditor {
public:
    enum class Channel { luma, red, green, blue };
    enum class Key { leftBracket, rightBracket, left, right, up, down, deleteBackward, deleteForward, other };
    using Report = std::function<void(Channel, const std::vector<CurvePoint>&)>;

    // Where the histograms come from: the playback engine at the playhead.
    struct HistogramSource {
        std::function<bool()> available;  // a playback engine exists
        std::function<bool()> isPlaying;
        std::function<std::int64_t()> playheadFrame;
        // Answers later (on the main thread) with luma, red, green, blue, or nothing.
        std::function<void(std::int64_t frame, int bins,
                           std::function<void(std::optional<std::array<std::vector<float>, 4>>)>)>
            frameHistograms;
    };
    struct Histograms {
        std::array<std::vector<float>, 4> bins;  // luma, red, green, blue
        CurvePad::Sampling sampling = CurvePad::Sampling::idle;
    };

    ToneCurveEditor(Report onChange, Report onCommit);

    // Given by the host on every update.
    void setCurve(const ToneCurve& curve) { curve_ = curve; }
    void setPadSize(double width, double height) { pad_.size = {width, height}; }
    void setFocused(bool focused) { focused_ = focused; }

    Channel channel() const { return channel_; }
    std::optional<std::size_t> selectedIndex() const;
    // The stored points of the edited channel (the diagonal for an empty one), sorted by x.
    std::vector<CurvePoint> currentPoints() const;
    // The points a drag is moving, else the current points.
    std::vector<CurvePoint> workingPoints() const;
    std::optional<CurvePoint> readoutPoint() const;
    std::optional<std::size_t> draggedIndex() const {
        return drag_ ? std::optional<std::size_t>(drag_->index) : std::nullopt;
    }
    const Histograms& histograms() const { return histograms_; }

    void dragChanged(CurvePad::Point start, CurvePad::Point location, bool optionDown);
    void dragEnded(CurvePad::Point location);
    void removeTappedPoint(CurvePad::Point location);
    // True when the key was handled (claimed from the window's shortcuts).
    bool handleKeyPress(Key key, bool optionDown);
    void nudge(double dx, double dy);
    void selectChannel(Channel channel);
    void resetChannel();
    void assistiveReset();
    void clearSelection() { selected_.reset(); }
    void refreshHistograms(const HistogramSource& source);

    static std::string_view channelName(Channel channel);

private:

    const std::vector<CurvePoint>& stored() const;
    void commit(const std::vector<CurvePoint>& points) const;

    Report onChange_;
    Report onCommit_;
    ToneCurve curve_;
    CurvePad::Geometry pad_;
    Channel channel_ = Channel::luma;
    std::optional<CurvePad::Drag> drag_;
    std::optional<std::size_t> selected_;
    bool focused_ = false;
    Histograms histograms_;
};

} // namespace klavora::editor

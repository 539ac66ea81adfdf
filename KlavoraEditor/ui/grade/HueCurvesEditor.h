#pragma once
// The behaviour of the hue curves editor behind its view: which of the three curves (hue versus
// hue, saturation or luma) is shown, drags with a fine mode, double-click removal, keys and
// assistive steps, each reported live while a drag moves and once per finished edit, and the hue
// histogram of the frame under the playhead. An empty stored curve stands for the six neutral
// points; a curve that is neutral everywhere is reported as an empty list. Main thread only.

#include "KlavoraEditor/core/effects/HueQualifier.h"
#include "KlavoraEditor/core/grade/CurvePad.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace klavora::editor::gradeui {

class HueCurvesEditor {
public:
    using Channel = HueQualifier::Channel;
    enum class Key { leftBracket, rightBracket, left, right, up, down, deleteBackward, deleteForward, other };
    using Report = std::function<void(Channel, const std::vector<CurvePoint>&)>;
    // Answers later with the bins, or nothing; `available` and `isPlaying` gate each refresh.
    struct HistogramSource {
        std::function<bool()> available;
        std::function<bool()> isPlaying;
        std::function<std::int64_t()> playheadFrame;
        std::function<void(std::int64_t frame, int bins, std::function<void(std::optional<std::vector<float>>)>)> hueHistogram;
    };

    HueCurvesEditor(Report onChange, Report onCommit);

    void setCurves(const HueQualifier& curves) { curves_ = curves; }
    void setPadSize(double width, double height) { pad_.size = {width, height}; }
    void setFocused(bool focused) { focused_ = focused; }

    Channel channel() const { return channel_; }
    static std::string title(Channel channel);
    std::vector<CurvePoint> currentPoints() const;
    std::vector<CurvePoint> displayedPoints() const;
    bool isEdited(Channel channel) const;
    std::optional<std::size_t> selectedIndex() const;
    std::optional<std::size_t> draggedIndex() const;
    std::optional<CurvePoint> readoutPoint() const;
    std::string readoutText(const CurvePoint& point) const;
    std::string accessibilityLabel() const;
    std::string accessibilityValue() const;
    const std::vector<float>& hueBins() const { return hueBins_; }
    CurvePad::Sampling sampling() const { return sampling_; }

    void dragChanged(CurvePad::Point start, CurvePad::Point location, bool optionDown);
    void dragEnded(CurvePad::Point location);
    void removeTappedPoint(CurvePad::Point location);
    bool handleKeyPress(Key key, bool optionDown);
    void accessibilityAdjust(double dy);
    void selectChannel(Channel channel);
    void resetChannel();
    void assistiveReset();
    void clearSelection() { selected_.reset(); }
    bool hasSelection() const { return selected_.has_value(); }
    void refreshHueBins(const HistogramSource& source);

private:
    const std::vector<CurvePoint>& stored() const;
    void nudgePoint(std::size_t index, double dx, double dy);
    std::optional<std::size_t> adjustableIndex() const;

    Report onChange_, onCommit_;
    HueQualifier curves_;
    CurvePad::Geometry pad_{{0, 0}, 7, 12};
    Channel channel_ = Channel::hue;
    std::optional<CurvePad::Drag> drag_;
    std::optional<std::size_t> selected_;
    bool focused_ = false;
    std::vector<float> hueBins_;
    CurvePad::Sampling sampling_ = CurvePad::Sampling::idle;
};

}  // namespace klavora::editor::gradeui

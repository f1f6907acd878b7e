#pragma once

#include "image/quality_curve.h"

#include <gtkmm/drawingarea.h>
#include <sigc++/signal.h>

#include <string>

namespace snapvane {

// The JPEG's size and SSIM at every quality from 0 to 100, as two lines over one axis of quality
// (bytes on the left scale, SSIM on the right), with the quality now chosen marked. Pointing at a
// quality tells its figures; clicking it, or Left and Right with the keyboard focus, chooses it.
// Its accessible description puts the curve in words.
class TQualityPlot : public Gtk::DrawingArea {
public:
    static constexpr const char* kAccessibleName = "Size and SSIM by quality";

    TQualityPlot();

    // The curve to show; no points: none, with note saying why ("Measuring every quality…").
    void SetPoints(QualityCurve::Points points, const std::string& note = "");
    const QualityCurve::Points& Points() const { return points_; }
    bool HasCurve() const { return !points_.bytes.empty(); }
    void SetChosenQuality(int quality);
    int ChosenQuality() const { return chosen_; }

    // The quality at x (in the widget's coordinates), the nearest one on the plot; and the middle
    // of a quality's place on the plot.
    int QualityAt(double x) const;
    double XOf(int quality) const;

    // What pointing at x tells: "Quality 63: 2210 bytes, SSIM 0.9712"; "" without a curve.
    std::string TooltipTextAt(double x) const;

    // A quality was clicked or stepped to.
    sigc::signal<void(int)> OnQualityChosen;

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    bool on_button_press_event(GdkEventButton* event) override;
    bool on_key_press_event(GdkEventKey* event) override;

private:
    void Describe();
    bool QueryTooltip(int x, int y, bool keyboard_tooltip,
                      const Glib::RefPtr<Gtk::Tooltip>& tooltip);

    QualityCurve::Points points_;
    std::string note_;
    int chosen_ = 80;
};

} // namespace snapvane

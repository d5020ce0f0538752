#include "components/caption_font.h"

#include <gtk/gtk.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <utility>

#include "components/density.h"
#include "components/form.h"
#include "components/signals.h"

namespace qlx::components {
namespace {

struct FontDescriptionFree {
  void operator()(PangoFontDescription* description) const noexcept {
    pango_font_description_free(description);
  }
};
using FontDescriptionPtr = std::unique_ptr<PangoFontDescription, FontDescriptionFree>;

FontDescriptionPtr DesktopFont(GObject* settings) {
  gchar* name = nullptr;
  g_object_get(settings, "gtk-font-name", &name, nullptr);
  GCharPtr owned(name);
  return FontDescriptionPtr(pango_font_description_from_string(name != nullptr ? name : ""));
}

// The font's size in points; 0 when it names none.
double PointsOf(const PangoFontDescription* font, GtkWidget* window) {
  double size = double(pango_font_description_get_size(font)) / PANGO_SCALE;
  if (!pango_font_description_get_size_is_absolute(font)) return size;
  // A size in pixels: points at the screen's resolution (GTK's default when none is set).
  double dpi = gdk_screen_get_resolution(gtk_widget_get_screen(window));
  return size * 72.0 / (dpi > 0 ? dpi : 96.0);
}

void CollectLabels(GtkWidget* widget, std::vector<GtkWidget*>& labels) {
  if (GTK_IS_LABEL(widget)) labels.push_back(widget);
  if (!GTK_IS_CONTAINER(widget)) return;
  // Internal children too: a frame's caption is one.
  gtk_container_forall(
      GTK_CONTAINER(widget),
      [](GtkWidget* child, gpointer data) {
        CollectLabels(child, *static_cast<std::vector<GtkWidget*>*>(data));
      },
      &labels);
}

}  // namespace

double FitCaptionPoints(double desktop_points, const std::function<bool(double points)>& fits) {
  if (desktop_points <= kSmallestCaptionPoints || fits(desktop_points)) return desktop_points;
  // Steps counted from the desktop's size, so an odd size such as 10.3 goes 9.8, 9.3, ...
  for (int step = 1;; ++step) {
    double points = desktop_points - step * kCaptionStepPoints;
    if (points <= kSmallestCaptionPoints) return kSmallestCaptionPoints;
    if (fits(points)) return points;
  }
}

TCaptionFont::TCaptionFont(GtkWidget* window, std::vector<TCaptionBox> captions, double scale)
    : window_(window),
      settings_(G_OBJECT(g_object_ref(gtk_widget_get_settings(window)))),
      scale_(scale) {
  for (const TCaptionBox& box : captions) {
    Caption caption{box.control->Handle(), box.width, box.height, {}};
    int width = 0;
    int height = 0;
    BoxOf(caption, width, height);
    if (width <= 0 || height <= 0) {
      throw std::invalid_argument("the caption of \"" + box.control->Name() +
                                  "\" has no designed box to fit");
    }
    CollectLabels(caption.control, caption.labels);
    captions_.push_back(std::move(caption));
  }
  Fit();
  font_name_handler_ =
      ConnectSignal(settings_.get(), "notify::gtk-font-name", [this](std::span<const GValue>) {
        Fit();
        return false;
      });
}

TCaptionFont::~TCaptionFont() {
  // The settings outlive the window.
  g_signal_handler_disconnect(settings_.get(), font_name_handler_);
}

void TCaptionFont::SetScale(double scale) {
  scale_ = scale;
  Fit();
}

void TCaptionFont::BoxOf(const Caption& caption, int& width, int& height) const {
  int request_width = 0;
  int request_height = 0;
  gtk_widget_get_size_request(caption.control, &request_width, &request_height);
  width = caption.width > 0 ? ScaleSpan(0, caption.width, scale_).length : request_width;
  height = caption.height > 0 ? ScaleSpan(0, caption.height, scale_).length : request_height;
}

void TCaptionFont::Fit() {
  FontDescriptionPtr desktop = DesktopFont(settings_.get());
  double desktop_points = PointsOf(desktop.get(), window_);
  if (desktop_points <= 0) {
    points_ = 0;
    at_desktop_size_ = true;
    Apply(0);
    return;
  }
  // Every size is tried with the font set explicitly, so the result does not depend on whether
  // GTK has already given the widgets the new desktop font.
  points_ = FitCaptionPoints(desktop_points, [this](double points) {
    Apply(points);
    return AllFit();
  });
  at_desktop_size_ = points_ == desktop_points;
  Apply(at_desktop_size_ ? 0 : points_);
}

void TCaptionFont::Apply(double points) {
  FontDescriptionPtr font;
  if (points > 0) {
    font = DesktopFont(settings_.get());
    pango_font_description_set_size(font.get(), int(std::lround(points * PANGO_SCALE)));
  }
  for (const Caption& caption : captions_) {
    for (GtkWidget* label : caption.labels) gtk_widget_modify_font(label, font.get());
  }
}

bool TCaptionFont::AllFit() const {
  for (const Caption& caption : captions_) {
    GtkRequisition requisition;
    gtk_widget_size_request(caption.control, &requisition);
    // The request without the fixed size of the description: what the caption itself needs.
    GtkRequisition natural;
    gtk_widget_get_requisition(caption.control, &natural);
    int width = 0;
    int height = 0;
    BoxOf(caption, width, height);
    if (natural.width > width || natural.height > height) return false;
  }
  return true;
}

}  // namespace qlx::components

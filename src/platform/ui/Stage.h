#pragma once
// The toolkit's stage: takes touches in screen pixels, finds the widget under them and turns a
// touch that did not move further than the click-test threshold into a click. The threshold
// can be set for a while and recovered: setting keeps the current one as the saved threshold and
// makes the value both the current and the default; recovering puts the saved one back and the
// default to 50.
//
//   stage.SetClickTestThreshold(80);
//   stage.RecoverClickTestThreshold();
//   stage.TouchBegin(360, 640); stage.TouchEnd(360, 640);   // a click in the middle
//
// Main thread only.
#include <memory>

namespace platform::ui {

class Widget;

class Stage {
 public:
  static constexpr int kDefaultClickTestThreshold = 50;

  int clickTestThreshold() const { return threshold_; }
  int defaultClickTestThreshold() const { return default_; }
  int savedClickTestThreshold() const { return saved_; }
  void SetClickTestThreshold(int value);
  void RecoverClickTestThreshold();

  float scaleX() const { return 1; }
  float scaleY() const { return 1; }

  // Looks again for the camera that draws the UI (after a scene was unloaded). The headless
  // stage has no camera: it counts the look-ups.
  void UpdateMainCamera() { ++mainCameraLookups_; }
  int mainCameraLookups() const { return mainCameraLookups_; }

  void TouchBegin(float x, float y);
  void TouchEnd(float x, float y);
  // The topmost shown, touchable widget under the point, or null.
  std::shared_ptr<Widget> HitTest(float x, float y) const;

 private:
  int threshold_ = kDefaultClickTestThreshold;
  int saved_ = kDefaultClickTestThreshold;
  int default_ = kDefaultClickTestThreshold;
  std::weak_ptr<Widget> touchTarget_;
  float beginX_ = 0, beginY_ = 0;
  bool touching_ = false;
  int mainCameraLookups_ = 0;
};

}  // namespace platform::ui

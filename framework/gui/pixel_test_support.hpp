// For the pixel tests of pictures painted headless: the test binary's QGuiApplication
// (offscreen unless a platform is set), made before the first test by including this header,
// a scripted console whose graphics window paints into an image, and the palette index of a
// pixel.
#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>

#include <cstdlib>
#include <memory>

#include "framework/gui/image_graphics.hpp"
#include "framework/gui/qt_text.hpp"
#include "framework/scripted_console.hpp"

namespace hs::test {

class QtGuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app_ = std::make_unique<QGuiApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[32] = "pixels_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QGuiApplication> app_;
};
[[maybe_unused]] inline ::testing::Environment* const kQtGuiEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtGuiEnvironment);

class PaintingConsole : public ScriptedConsole {
 public:
  using ScriptedConsole::ScriptedConsole;
  Graphics& graphics() override { return image; }
  ImageGraphics image;
};

// The palette index (0..15) of the pixel's colour, -1 for a colour outside the palette.
inline int colour_at(const QImage& img, QPoint p) {
  const QRgb c = img.pixel(p);
  for (int i = 0; i < 16; ++i)
    if (palette_color(i).rgb() == c) return i;
  return -1;
}

}  // namespace hs::test

// For the plot's pixel tests: the test binary's QGuiApplication (offscreen unless a platform
// is set) and a scripted console whose graphics window paints into an image.
#pragma once

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstdlib>
#include <memory>

#include "framework/gui/image_graphics.hpp"
#include "framework/scripted_console.hpp"

namespace hs::tova {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app_ = std::make_unique<QGuiApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  int argc_ = 1;
  char name_[32] = "tova_plot_pixels_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QGuiApplication> app_;
};

class PaintingConsole : public ScriptedConsole {
 public:
  using ScriptedConsole::ScriptedConsole;
  Graphics& graphics() override { return image; }
  ImageGraphics image;
};

}  // namespace hs::tova

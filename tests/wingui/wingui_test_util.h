// What the Windows GUI tests share: the toolkit under test with a shortened
// wait box and a recorded log viewer, and where the pictures go.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/wingui/screenshot.h"
#include "tests/wingui/watcher.h"
#include "tests/wingui/windows_found.h"
#include "ui/toolkit.h"
#include "ui/win32/win32_toolkit.h"

namespace dbs::test {

class WinGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::win32::Win32ToolkitOptions o;
    o.open_text_file = [this](const std::string& p) { opened_.push_back(p); };
    o.wait_ms = [this](double seconds) {
      wait_seconds_.push_back(seconds);
      return 30u;
    };
    o.refresh_interval_ms = 0;
    toolkit_ = std::make_unique<ui::win32::Win32Toolkit>(o);
    scope_ = std::make_unique<ui::ScopedToolkit>(toolkit_.get());
  }
  void TearDown() override {
    scope_.reset();
    toolkit_.reset();
  }

  // Saves `p` as NAME.png in the pictures folder of the build.
  static void Keep(const Picture& p, const std::string& name) {
    ::CreateDirectoryA(DBS_SCREENSHOT_DIR, nullptr);
    EXPECT_TRUE(SavePng(p, std::string(DBS_SCREENSHOT_DIR) + "/" + name + ".png")) << name;
  }

  std::unique_ptr<ui::win32::Win32Toolkit> toolkit_;
  std::unique_ptr<ui::ScopedToolkit> scope_;
  std::vector<std::string> opened_;
  std::vector<double> wait_seconds_;
};

}  // namespace dbs::test

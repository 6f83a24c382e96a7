#pragma once
// The settings the shell starts with, fixed at build time.
#include <string_view>

namespace marsolin::app {

struct WindowConfig {
  std::string_view label = "main";
  std::string_view page = "index.html";
  std::string_view title = "Marsolin";
  int width = 860, height = 720;          // logical pixels
  int min_width = 820, min_height = 690;  // the page sets its own minimum later
  bool decorations = false;               // the page draws its own title bar
  bool resizable = true;
  bool file_drop = true;          // the shredder's drop zone needs it
  bool create_at_startup = true;  // cleared in portable mode: the setup hook creates it
};

struct AppContext {
  std::string_view product_name = "Marsolin";
  std::string_view version = "2.76.0";
  std::string_view identifier = "com.internal.corvalde";
  std::string_view description = "Marsolin - 面向普通用户的 C 盘空间助手";
  WindowConfig main_window;
};

}  // namespace marsolin::app

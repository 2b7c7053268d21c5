/*
 * Sends each line to the current view, else the stream, under one mutex.
 */
#include "outputs/message_lines.h"

#include <ostream>

namespace velmarin {

void TMessageLines::Say(const std::string& line) {
  // Held through Message too, which therefore must not call Say or Show.
  const std::lock_guard<std::mutex> lock(mutex_);
  if (view_ != nullptr) {
    view_->Message(line, errors_);
  } else {
    errors_ << line << "\n" << std::flush;
  }
}

void TMessageLines::Show(TMessageView* view) {
  const std::lock_guard<std::mutex> lock(mutex_);
  view_ = view;
}

}  // namespace velmarin

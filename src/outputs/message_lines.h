#pragma once
#include <iosfwd>
#include <mutex>
#include <string>

namespace velmarin {

// What a view that holds the terminal does with a line said meanwhile: it
// shows it above itself, where it stays, on `errors`.
class TMessageView {
 public:
  virtual ~TMessageView() = default;
  virtual void Message(const std::string& line, std::ostream& errors) = 0;
};

// Where the program's lines for people go that are no part of its output
// proper (the stop notice, the board folder's notices, the diagnostic
// lines): standard error, one whole line at a time, from any thread. While a
// view holds the terminal (a station's table) each line goes through it, so
// that the view is not drawn over it.
class TMessageLines {
 public:
  explicit TMessageLines(std::ostream& errors) : errors_(errors) {}
  TMessageLines(const TMessageLines&) = delete;
  TMessageLines& operator=(const TMessageLines&) = delete;

  // A line, without its end.
  void Say(const std::string& line);
  // From now on the lines go through the view; nullptr: straight to
  // standard error again. Once it returns, no line is in the view any more.
  void Show(TMessageView* view);

 private:
  std::mutex mutex_;
  std::ostream& errors_;
  TMessageView* view_ = nullptr;  // under mutex_
};

}  // namespace velmarin

#pragma once
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace velmarin::test {

// Answers the modal dialogs a window opens, in order, as a user would: each
// answer gets the dialog that is up and clicks something in it. Keeps the
// texts of the message boxes it saw.
class TModalAnswerer {
 public:
  using TAnswer = std::function<void(QWidget* modal)>;

  TModalAnswerer() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }

  void Then(TAnswer answer) { answers_.push_back(std::move(answer)); }
  // Clicks the message box button with this standard role.
  void Then(QMessageBox::StandardButton button) {
    Then([button](QWidget* modal) {
      if (auto* box = qobject_cast<QMessageBox*>(modal)) box->button(button)->click();
    });
  }

  std::vector<std::string> Texts;  // message box texts, in order
  std::size_t Pending() const { return answers_.size(); }

 private:
  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == last_ || answers_.empty()) return;
    last_ = modal;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) Texts.push_back(box->text().toStdString());
    TAnswer answer = std::move(answers_.front());
    answers_.pop_front();
    answer(modal);
    QTimer::singleShot(0, &timer_, [this] { last_ = nullptr; });  // dropped with the answerer
  }

  QTimer timer_;
  std::deque<TAnswer> answers_;
  QWidget* last_ = nullptr;
};

}  // namespace velmarin::test

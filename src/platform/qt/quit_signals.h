// SIGTERM (logout, service managers), SIGINT (Ctrl+C) and SIGHUP (the terminal went away) end
// the program through its normal shutdown, on the interface thread, so that devices are told
// the program stops driving them. The handler only writes a byte to a pipe; a second signal of
// the same kind while the shutdown runs takes the default action and ends the process at once.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace qv::ui {

class QuitSignals : public QObject {
  Q_OBJECT

 public:
  explicit QuitSignals(QObject* parent = nullptr);
  ~QuitSignals() override;

  // False when the signals could not be caught (no pipe); the program then runs as before.
  bool Active() const { return notifier_ != nullptr; }

 Q_SIGNALS:
  void QuitRequested(int signalNumber);

 private:
  void OnReadable();
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace qv::ui

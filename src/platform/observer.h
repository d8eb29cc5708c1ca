// A small observer pattern: an observer hands a message to the receivers registered with it,
// and each receiver remembers its observers so that it can leave them all.
//
// Both sides keep their partners in a map from a running number (from 0) to the partner, so
// messages go out in registration order. Registering twice stores the receiver twice; removing
// erases the first entry that holds it.
//
// Lifetime: a receiver leaves every observer it is registered with when it is destroyed, and
// an observer tells its receivers to forget it when it goes, so neither side is left with a
// dangling pointer whichever ends first. A receiver may leave (or be destroyed) from inside its
// own Receive(): the broadcast looks up the next entry after each call instead of holding an
// iterator. Not thread-safe: one thread (the interface thread) uses an observer and its
// receivers.
#pragma once

#include <iterator>
#include <map>
#include <vector>

namespace qv {

template <typename ReturnT, typename ParamT>
class ReceiverImplBase;

template <typename ReturnT, typename ParamT>
class ObserverImplBase {
 public:
  virtual ~ObserverImplBase() = default;
  virtual void AddReceiver(ReceiverImplBase<ReturnT, ParamT>* receiver) = 0;
  virtual void RemoveReceiver(ReceiverImplBase<ReturnT, ParamT>* receiver) = 0;
  virtual ReturnT Broadcast(ParamT param) = 0;
  virtual ReturnT Notify(ParamT param) = 0;
};

template <typename ReturnT, typename ParamT>
class ReceiverImplBase {
 public:
  virtual ~ReceiverImplBase() = default;
  virtual void AddObserver(ObserverImplBase<ReturnT, ParamT>* observer) = 0;
  virtual void RemoveObserver() = 0;
  virtual ReturnT Receive(ParamT param) = 0;
  virtual ReturnT Respond(ParamT param, ObserverImplBase<ReturnT, ParamT>* observer) = 0;
  // The observer is going away; drop it without calling it back.
  virtual void ForgetObserver(ObserverImplBase<ReturnT, ParamT>* observer) = 0;
};

template <typename ReturnT, typename ParamT>
class ObserverImpl : public ObserverImplBase<ReturnT, ParamT> {
 public:
  using Receiver = ReceiverImplBase<ReturnT, ParamT>;

  ObserverImpl() = default;
  ObserverImpl(const ObserverImpl&) = delete;
  ObserverImpl& operator=(const ObserverImpl&) = delete;

  void AddReceiver(Receiver* receiver) override {
    if (!receiver) return;
    receivers_[next_++] = receiver;
    receiver->AddObserver(this);
  }

  void RemoveReceiver(Receiver* receiver) override {
    for (auto it = receivers_.begin(); it != receivers_.end(); ++it) {
      if (it->second == receiver) {
        receivers_.erase(it);
        return;
      }
    }
  }

  // Every receiver's Receive() gets its own copy of the message, in registration order.
  ReturnT Broadcast(ParamT param) override {
    ForEach([&param](Receiver* receiver) { receiver->Receive(param); });
    return ReturnT();
  }

  // Every receiver's Respond(), in the same order.
  ReturnT Notify(ParamT param) override {
    ForEach([this, &param](Receiver* receiver) { receiver->Respond(param, this); });
    return ReturnT();
  }

  ~ObserverImpl() override {
    const auto receivers = receivers_;
    receivers_.clear();
    for (const auto& entry : receivers) entry.second->ForgetObserver(this);
  }

  // The receivers in registration order (tests).
  std::vector<Receiver*> Receivers() const {
    std::vector<Receiver*> out;
    for (const auto& entry : receivers_) out.push_back(entry.second);
    return out;
  }

 private:
  template <typename Call>
  void ForEach(Call call) {
    // A receiver leaving, or joining, during the call leaves the walk well defined: the next
    // entry is looked up by number each time.
    for (auto it = receivers_.begin(); it != receivers_.end();) {
      const int number = it->first;
      call(it->second);
      it = receivers_.upper_bound(number);
    }
  }

  std::map<int, Receiver*> receivers_;
  int next_ = 0;
};

template <typename ReturnT, typename ParamT>
class ReceiverImpl : public ReceiverImplBase<ReturnT, ParamT> {
 public:
  using Observer = ObserverImplBase<ReturnT, ParamT>;

  ReceiverImpl() = default;
  ReceiverImpl(const ReceiverImpl&) = delete;
  ReceiverImpl& operator=(const ReceiverImpl&) = delete;

  void AddObserver(Observer* observer) override {
    if (observer) observers_[next_++] = observer;
  }

  // Leaves every observer this receiver is registered with.
  void RemoveObserver() override {
    const auto observers = observers_;
    observers_.clear();
    for (const auto& entry : observers) entry.second->RemoveReceiver(this);
  }

  ReturnT Receive(ParamT param) override {
    (void)param;
    return ReturnT();
  }

  ReturnT Respond(ParamT param, Observer* observer) override {
    (void)param;
    (void)observer;
    return ReturnT();
  }

  void ForgetObserver(Observer* observer) override {
    for (auto it = observers_.begin(); it != observers_.end();) {
      it = it->second == observer ? observers_.erase(it) : std::next(it);
    }
  }

  ~ReceiverImpl() override { RemoveObserver(); }

 private:
  std::map<int, Observer*> observers_;
  int next_ = 0;
};

}  // namespace qv

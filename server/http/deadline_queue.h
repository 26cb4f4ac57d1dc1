#pragma once

// The deadlines of one I/O thread's connections, kept by one timer. Each
// deadline is a node of an ordered tree inside its connection: thousands of
// idle connections hold no timer and no pending wait of their own, and a
// deadline that moves is a tree operation, a timer operation only when it
// becomes the thread's earliest.
//
// A queue, its entries and their calls belong to the queue's I/O thread.

#include "http/io_types.h"

#include <boost/intrusive/set.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>

namespace lumedra::service {

class DeadlineQueue {
public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::time_point kNone = Clock::time_point::max();

  // An entry leaves its queue when it is destroyed.
  class Entry
      : public boost::intrusive::set_base_hook<
            boost::intrusive::link_mode<boost::intrusive::auto_unlink>,
            boost::intrusive::optimize_size<true>> {
  public:
    Entry() = default;
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    // kNone while no deadline is set.
    Clock::time_point due() const { return due_; }

  protected:
    virtual ~Entry() = default;

  private:
    friend class DeadlineQueue;

    // The deadline has passed; the entry is out of the queue already.
    virtual void expired() = 0;

    Clock::time_point due_ = kNone;
  };

  explicit DeadlineQueue(IoExecutor executor);
  // Entries still queued stay alive, out of the queue.
  ~DeadlineQueue();

  DeadlineQueue(const DeadlineQueue&) = delete;
  DeadlineQueue& operator=(const DeadlineQueue&) = delete;

  // Replaces the entry's deadline; kNone takes it out of the queue.
  void set(Entry& entry, Clock::time_point due);

private:
  struct EarlierDue {
    bool operator()(const Entry& a, const Entry& b) const { return a.due_ < b.due_; }
  };

  void waitFor(Clock::time_point at);
  void onTimer(boost::system::error_code error);

  // auto_unlink entries: no element count to keep up to date.
  boost::intrusive::multiset<Entry, boost::intrusive::compare<EarlierDue>,
                             boost::intrusive::constant_time_size<false>>
      entries_;
  DeadlineTimer timer_;
  // When the pending wait ends. A deadline set earlier moves the wait; one
  // that leaves the queue or moves later leaves it be: it wakes for nothing
  // then and waits again for the earliest.
  Clock::time_point timerDue_ = kNone;
};

}  // namespace lumedra::service

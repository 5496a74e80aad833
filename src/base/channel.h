// Single-consumer channel between a worker thread and the frame.
// The receiver polls without blocking; a sender that goes away without
// sending is seen as Disconnected.
#pragma once
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

// Passes values from sender handles to a polling receiver through one mutex-guarded queue that
// both ends own jointly. The sender count tells an idle channel from a finished one, so each live
// Sender with a state must be counted exactly once. Begin with make(), which returns the first
// counted sender; copy it for further producers.
template <class T> class Channel {
    struct Shared {
        std::mutex mu;
        std::deque<T> queue;
        int senders = 0;
    };

  public:
    class Sender {
      public:
        Sender() = default;
        explicit Sender(std::shared_ptr<Shared> s) : s_(std::move(s)) {
            if (!s_) return;
            std::lock_guard g(s_->mu);
            ++s_->senders;
        }
        // Delegates to the counting constructor, so a copy adds one sender.
        Sender(const Sender& o) : Sender(o.s_) {}
        // The count moves along unchanged: the source is left null and its destructor subtracts
        // nothing.
        Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
        // Taking the argument by value lets its destructor uncount the sender that was held
        // before.
        Sender& operator=(Sender o) {
            std::swap(s_, o.s_);
            return *this;
        }
        ~Sender() {
            if (s_) {
                // The guard ends before s_ is released, so the mutex is never destroyed while
                // locked.
                std::lock_guard g(s_->mu);
                --s_->senders;
            }
        }
        void send(T v) {
            if (!s_) return;
            std::lock_guard g(s_->mu);
            s_->queue.push_back(std::move(v));
        }

      private:
        std::shared_ptr<Shared> s_;
    };

    enum class Poll { Empty, Value, Disconnected };

    class Receiver {
      public:
        Receiver() = default;
        explicit Receiver(std::shared_ptr<Shared> s) : s_(std::move(s)) {}
        // Value: *out holds the message. Disconnected: no message and no sender left.
        Poll try_recv(std::optional<T>& out) {
            if (!s_) return Poll::Disconnected;
            std::lock_guard g(s_->mu);
            // Checked before the sender count, so messages queued by a departed sender are still
            // delivered.
            if (!s_->queue.empty()) {
                out.emplace(std::move(s_->queue.front()));
                s_->queue.pop_front();
                return Poll::Value;
            }
            return s_->senders == 0 ? Poll::Disconnected : Poll::Empty;
        }

      private:
        std::shared_ptr<Shared> s_;
    };

    static std::pair<Sender, Receiver> make() {
        auto s = std::make_shared<Shared>();
        return {Sender(s), Receiver(s)};
    }
};

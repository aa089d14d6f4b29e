#include "platform/desktop/helper_thread.h"

#include <system_error>

namespace tessary {

HelperThread::HelperThread(std::function<void()> work) : work_(std::move(work)) {
  pthread_attr_t attributes;
  if (int failed = ::pthread_attr_init(&attributes)) throw std::system_error(failed, std::generic_category());
  int here = ::sched_getcpu();
  if (::sched_getaffinity(0, sizeof everywhere_, &everywhere_) == 0 && here >= 0 && here < CPU_SETSIZE &&
      CPU_ISSET(here, &everywhere_) && CPU_COUNT(&everywhere_) >= 2) {
    cpu_set_t elsewhere = everywhere_;
    CPU_CLR(here, &elsewhere);
    widen_ = ::pthread_attr_setaffinity_np(&attributes, sizeof elsewhere, &elsewhere) == 0;
  }
  int failed = ::pthread_create(&thread_, &attributes, &HelperThread::run, this);
  if (failed != 0 && widen_) {
    // Where the CPUs cannot be chosen, any will do.
    widen_ = false;
    ::pthread_attr_destroy(&attributes);
    ::pthread_attr_init(&attributes);
    failed = ::pthread_create(&thread_, &attributes, &HelperThread::run, this);
  }
  ::pthread_attr_destroy(&attributes);
  if (failed != 0) throw std::system_error(failed, std::generic_category());
}

void HelperThread::join() {
  if (joinable_) ::pthread_join(thread_, nullptr);
  joinable_ = false;
}

void* HelperThread::run(void* self) {
  auto& helper = *static_cast<HelperThread*>(self);
  // The thread sets its own CPUs: it is the one thread sure to be alive here.
  if (helper.widen_) (void)::sched_setaffinity(0, sizeof helper.everywhere_, &helper.everywhere_);
  try {
    helper.work_();
  } catch (...) {
    // The work reports through its own state; nothing may end the process from here.
  }
  return nullptr;
}

}  // namespace tessary

// Per-thread buffers, kept in a pthread key (no C++ runtime: thread_local
// with a destructor would need it), freed when their thread ends.
#include "thread_buffer.h"

#include <pthread.h>

#include <cstdlib>

namespace {

struct Slot {
  unsigned char *bytes;
  size_t size;
  bool lent;
};

pthread_key_t slot_key;
pthread_once_t key_once = PTHREAD_ONCE_INIT;
bool key_made = false;

void free_slot(void *p) {
  Slot *slot = static_cast<Slot *>(p);
  std::free(slot->bytes);
  std::free(slot);
}

void make_key() { key_made = pthread_key_create(&slot_key, free_slot) == 0; }

Slot *this_threads_slot() {
  pthread_once(&key_once, make_key);
  if (!key_made) return nullptr;
  Slot *slot = static_cast<Slot *>(pthread_getspecific(slot_key));
  if (slot != nullptr) return slot;
  slot = static_cast<Slot *>(std::calloc(1, sizeof(Slot)));
  if (slot == nullptr) return nullptr;
  if (pthread_setspecific(slot_key, slot) != 0) {
    std::free(slot);
    return nullptr;
  }
  return slot;
}

}  // namespace

unsigned char *borrow_thread_buffer(size_t bytes) {
  if (bytes > kThreadBufferBytes) return nullptr;
  Slot *slot = this_threads_slot();
  if (slot == nullptr || slot->lent) return nullptr;
  if (slot->size < bytes) {
    // Grown at once to the next power of two (up to the limit), so that
    // sizes rising by steps grow it a few times only.
    size_t size = 64 << 10;
    while (size < bytes) size *= 2;
    if (size > kThreadBufferBytes) size = kThreadBufferBytes;
    unsigned char *grown = static_cast<unsigned char *>(std::malloc(size));
    if (grown == nullptr) return nullptr;
    std::free(slot->bytes);
    slot->bytes = grown;
    slot->size = size;
  }
  slot->lent = true;
  return slot->bytes;
}

void give_back_thread_buffer(unsigned char *buffer) {
  if (buffer == nullptr) return;
  Slot *slot = static_cast<Slot *>(pthread_getspecific(slot_key));
  if (slot != nullptr && slot->bytes == buffer) slot->lent = false;
}

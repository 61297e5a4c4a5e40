/*
 * Helpers for sessions with the running program: choosing a port, encoding and summing wire data,
 * and polling for a child window.
 */
#include "tests/support/scout_session_win32.h"

#include <cstring>

#include "net/host_records.h"
#include "net/net_io.h"

int FreePort() {
  NetSocket s = SockCreateStream();
  if (s == kNoSocket) return 0;
  // Port 0 lets the system choose; the socket is closed again so that another can bind the number.
  int port = SockBind(s, SockLoopbackAddress(), 0) ? SockLocalPort(s) : 0;
  SockClose(s);
  return port;
}

void PutFloat(uint8_t* p, float f) {
  uint32_t u;
  memcpy(&u, &f, 4);
  // Most significant byte first: 1.0f becomes 3F 80 00 00.
  for (int i = 0; i < 4; i++) p[i] = (uint8_t)(u >> (24 - 8 * i));
}

void FillScoutSessionLimits(uint8_t* w) {
  memset(w, 0, 70);
  PutWire16(w + 0, 3);
  PutWire16(w + 2, 1);
  PutWire16(w + 4, 20);
  const float values[9] = {20, 5, 40, 5, 1, 10, 6, 1, 20};
  for (int i = 0; i < 9; i++) PutFloat(w + 6 + 4 * i, values[i]);
  PutWire16(w + 62, 3);
  PutWire16(w + 64, 1);
  PutFloat(w + 66, 1.0f);
}

int32_t ReadbackByteSum(const uint8_t* block) {
  int32_t sum = 0;
  // 7176 bytes of at most 255 sum to 1829880 at most, well inside int32_t.
  for (int i = 536; i < 7712; i++) sum += block[i];
  return sum;
}

HWND FindControl(HWND main, const char* cls, const char* text, DWORD timeoutMs) {
  for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
    HWND h = FindWindowExA(main, nullptr, cls, text);
    if (h) return h;
    Sleep(50);
  }
  return nullptr;
}

#include "sim/dcidrv14/dcisimclient.h"

#include <cstring>

DciSimCards::~DciSimCards() {
  if (control_ != INVALID_HANDLE_VALUE) CloseHandle(control_);
}

bool DciSimCards::Start(uint16_t absentDia, uint16_t absentDic) {
  service_ = std::make_unique<BoardDriverService>("DciSim14", nullptr, "dcidrv14.sys");
  const uint16_t absent[2] = {absentDia, absentDic};
  // Bit n of a mask takes port n away: absentDia 0x0005 leaves out dia0 and dia2. The driver reads
  // the value once, while it loads, so it must be written before the service starts.
  service_->SetBinary("Absent", absent, sizeof absent);
  if (!service_->Start()) {
    error_ = "the service did not start: " + std::to_string(service_->error());
    return false;
  }
  control_ = CreateFileA("\\\\.\\DciSim14", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (control_ == INVALID_HANDLE_VALUE) {
    error_ = "the control device did not open: " + std::to_string(GetLastError());
    return false;
  }
  return true;
}

bool DciSimCards::Call(uint32_t code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* answered) {
  DWORD bytes = 0;
  bool ok = DeviceIoControl(control_, code, const_cast<void*>(in), inSize, out, outSize, &bytes, nullptr) != 0;
  if (answered) *answered = bytes;
  return ok;
}

bool DciSimCards::SetRegister(uint8_t card, uint8_t port, uint8_t file, uint16_t index, uint16_t value) {
  DciSimRegister r = {card, port, file, 0, index, value};
  return Call(IOCTL_DCISIM_SETREG, &r, sizeof r);
}

bool DciSimCards::QueueVectors(uint8_t port, const std::vector<uint16_t>& vectors) {
  DciSimVectors v = {};
  // The record holds 20 vectors, four more than the driver's queue of 16, so that a test can
  // overflow it: with 17 sent to an empty queue, 16 are stored and the next vector read fails.
  if (vectors.size() > sizeof v.vectors / sizeof v.vectors[0]) return false;
  v.port = port;
  v.count = static_cast<uint16_t>(vectors.size());
  std::copy(vectors.begin(), vectors.end(), v.vectors);
  return Call(IOCTL_DCISIM_VECTORS, &v, sizeof v);
}

bool DciSimCards::Raise(uint8_t port, uint8_t line) {
  DciSimLine l = {DCISIM_DIC, port, line, 0};
  return Call(IOCTL_DCISIM_RAISE, &l, sizeof l);
}

bool DciSimCards::Fail(uint8_t card, uint8_t port, uint32_t code, uint32_t error, uint32_t times, uint16_t index) {
  DciSimFailure f = {card, port, index, code, error, times};
  return Call(IOCTL_DCISIM_FAIL, &f, sizeof f);
}

bool DciSimCards::DropEvent(uint8_t card, uint8_t port, uint8_t line) {
  DciSimLine l = {card, port, line, 0};
  return Call(IOCTL_DCISIM_DROPEVENT, &l, sizeof l);
}

bool DciSimCards::SetId(uint8_t card, uint8_t port, const std::string& id) {
  DciSimId record = {card, port, {0, 0}, {}};
  // A shorter id is padded with the zeros of the initialiser; one of 16 characters or more fills
  // the field and leaves no terminator.
  memcpy(record.id, id.data(), id.size() < sizeof record.id ? id.size() : sizeof record.id);
  return Call(IOCTL_DCISIM_SETID, &record, sizeof record);
}

std::vector<DciSimCall> DciSimCards::Log() {
  // Room for the driver's whole log, so one call empties it; a failed call gives an empty list.
  std::vector<DciSimCall> calls(DCISIM_LOG);
  DWORD bytes = 0;
  if (!Call(IOCTL_DCISIM_LOG, nullptr, 0, calls.data(), static_cast<DWORD>(calls.size() * sizeof(DciSimCall)),
            &bytes)) {
    bytes = 0;
  }
  calls.resize(bytes / sizeof(DciSimCall));
  return calls;
}

DciSimState DciSimCards::State(uint8_t card, uint8_t port) {
  DciSimLine l = {card, port, 0, 0};
  DciSimState state = {};
  Call(IOCTL_DCISIM_STATE, &l, sizeof l, &state, sizeof state);
  return state;
}

/*
 * Fills a serial record in memory with its starting values, marked as not applied.
 */
#include "areas/serial.hpp"

namespace quarvel::serial {

SerialConfig default_config() {
  SerialConfig c;
  c.baud = 115200;
  c.databits = 8;
  c.mode = "CONSOLE";
  c.parity = "N";
  c.stopbits = 1;
  c.tcpport = 502;
  c.applied_status = 0;
  return c;
}

}  // namespace quarvel::serial

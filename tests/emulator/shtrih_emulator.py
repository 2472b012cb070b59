#!/usr/bin/python3
"""Shtrih-M compatible register emulator on a pseudo-terminal.

Usage:
  shtrih_emulator.py [--link PATH] [--log FILE] [--control PATH]
                     [--baud N] [--password N] [--answer-delay MS] [--pace]

  --link PATH       symlink PATH to the pty's slave device
  --log FILE        time-stamped log of every byte in and out and of every
                    decoded command (password bytes masked)
  --control PATH    UNIX socket for one-line text commands (below)
  --baud N          speed the register runs at (default 115200); bytes that
                    arrive while the slave is set to another speed are lost,
                    as on a real line
  --password N      operator and administrator password (default 58)
  --answer-delay MS time the register needs for every command (default 0)
  --pace            take the line's time: every byte in and out costs 10 bits
                    at the register's speed (a pty itself moves bytes at once)

Once it serves, it prints "READY <slave path>" on stdout. It ends on
SIGTERM/SIGINT or when its parent process dies.

Control commands (one line each, each answered with one line; "OK" unless
said otherwise):
  fault silence N     ignore the next N received units (ENQ or frame)
  fault nak N         answer NAK to the next N frames (not executed)
  fault lostack N     execute the next N frames but send neither ACK nor
                      the answer: the answer waits for an ENQ
  fault badcrc N      next N answers go out with a wrong checksum (a resend
                      after NAK is correct)
  fault nocrc N       next N answers go out without their checksum byte
  fault dropbyte N    next N answers lose one body byte
  fault badlen N      next N answers carry a LEN two bytes too large
  fault short N       next N answers are 4 bytes: STX, LEN 1, command, CRC
  fault enqack N      answer the next N idle ENQs with ACK and a stale frame
  fault delay MS      every answer comes MS later (0 ends it)
  fault clear         end every fault above
  error CMD CODE [N]  answer command CMD (hex, "80" or "ff0c") with device
                      error CODE (decimal), N times or until cleared with
                      CODE 0
  power off|on        a switched-off register: nothing is read or answered
  baud N              change the speed the register runs at
  set mode N | set submode N | set session open|closed | set notcleared SUM
  set money REG VALUE | set oper REG VALUE
                      put the register into a given state
  count               number of commands executed ("N")
  counts              JSON object: command hex -> times executed
  state               JSON of the register state and the printed paper
  frames              JSON list of the frames received, hex, password masked
  paper               JSON list of the printed lines
  reset log           forget the frames and counts so far
  reset paper         forget the printed lines so far
"""

import argparse
import json
import os
import pty
import selectors
import signal
import socket
import termios
import time
import tty

STX, ENQ, ACK, NAK = 0x02, 0x05, 0x06, 0x15

# How long a frame may pause between its bytes before the register drops it.
INTER_BYTE_TIMEOUT = 0.2
# Speed of a closed port: none of the searched speeds, so the register stays
# deaf until a program opens the port and sets a speed.
IDLE_SPEED = termios.B1200

SPEEDS = {
    1200: termios.B1200, 2400: termios.B2400, 4800: termios.B4800,
    9600: termios.B9600, 19200: termios.B19200, 38400: termios.B38400,
    57600: termios.B57600, 115200: termios.B115200,
}

ERROR_PASSWORD = 79
ERROR_SESSION_OPEN = 21
ERROR_SESSION_CLOSED = 22
ERROR_WRONG_MODE = 115
ERROR_PAYMENT_SHORT = 69
ERROR_NO_CASH = 70
ERROR_NO_DATA = 5
ERROR_BAD_COMMAND = 55

MODE_SESSION_OPEN = 2
MODE_SESSION_EXPIRED = 3
MODE_SESSION_CLOSED = 4
MODE_RECEIPT = 8

RECEIPT_KINDS = {0x80: 0, 0x81: 1, 0x82: 2, 0x83: 3}  # high nibble of mode 8
RECEIPT_NAMES = {0x80: "ПРОДАЖА", 0x81: "ПОКУПКА", 0x82: "ВОЗВРАТ ПРОДАЖИ", 0x83: "ВОЗВРАТ ПОКУПКИ"}
# Operational registers counting receipts of each kind within the session.
RECEIPT_COUNTERS = {0x80: 144, 0x81: 145, 0x82: 146, 0x83: 147}
CASH_REGISTER = 241          # money register: cash in the drawer
SALES_REGISTER = 121         # money register: sales total of the session
CASH_IN_COUNTER = 153
CASH_OUT_COUNTER = 154


def crc(data):
    value = 0
    for b in data:
        value ^= b
    return value


def le(value, width):
    return int(value & ((1 << (8 * width)) - 1)).to_bytes(width, "little")


def from_le(data):
    return int.from_bytes(data, "little")


def cp1251(data):
    return data.decode("cp1251", errors="replace").rstrip(" ")


def fiscal_mark(fd):
    return (fd * 2654435761 + 12345) & 0xFFFFFFFF


class Register:
    """The register's memory and its answers to device commands."""

    def __init__(self, password):
        self.password = password
        self.mode = MODE_SESSION_CLOSED
        self.submode = 0
        self.receipt = None          # command code of the open receipt
        self.receipt_total = 0
        self.last_closed_session = 11
        self.doc_number = 100
        self.last_fd = 500
        self.not_cleared = 1000000
        self.money = {}
        self.oper = {}
        self.image = {}
        self.correction_started = False
        self.paper = []
        self.serial = 4294967295
        self.inn = 771234567890

    # --- helpers ---------------------------------------------------------
    def session_open(self):
        return self.receipt is not None or self.mode in (MODE_SESSION_OPEN, MODE_SESSION_EXPIRED)

    def print(self, line):
        self.paper.append(line)

    def new_fd(self):
        self.last_fd += 1
        return self.last_fd

    def mode_byte(self):
        if self.receipt is not None:
            return MODE_RECEIPT | (RECEIPT_KINDS[self.receipt] << 4)
        return self.mode

    def status(self):
        now = time.localtime()
        flags = 0b0000_0011_1100_0011  # rolls present, paper on both tapes, levers down
        data = bytes([1]) + b"A2" + le(117, 2) + bytes([5, 6, 18]) + bytes([1])
        data += le(self.doc_number, 2) + le(flags, 2)
        data += bytes([self.mode_byte(), self.submode, 0])
        data += b"B3" + le(119, 2) + bytes([7, 8, 18])
        data += bytes([now.tm_mday, now.tm_mon, now.tm_year - 2000])
        data += bytes([now.tm_hour, now.tm_min, now.tm_sec])
        data += bytes([1]) + le(self.serial, 4) + le(self.last_closed_session, 2)
        data += le(1500, 2) + bytes([1, 3]) + le(self.inn, 6)
        return data

    # --- commands --------------------------------------------------------
    def execute(self, code, body):
        """body: the bytes after the command code (password first).
        Returns (error, answer data after the error byte)."""
        handler = COMMANDS.get(code)
        if handler is None:
            return ERROR_BAD_COMMAND, b""
        if from_le(body[0:4]) != self.password:
            return ERROR_PASSWORD, b""
        return handler(self, body[4:])

    def beep(self, data):
        return 0, bytes([1])

    def get_state(self, data):
        return 0, self.status()

    def money_reg(self, data):
        return 0, bytes([1]) + le(self.money.get(data[0], 0), 6)

    def oper_reg(self, data):
        return 0, bytes([1]) + le(self.oper.get(data[0], 0), 2)

    def write_table(self, data):
        if len(data) < 4:
            return 51, b""
        table, row, field = data[0], from_le(data[1:3]), data[3]
        self.print("[таблица %d ряд %d поле %d: %s]" % (table, row, field, cp1251(data[4:])))
        return 0, b""

    def print_line(self, prefix, flags, text):
        self.print(prefix + cp1251(text))
        return 0, bytes([1])

    def text_line(self, data):
        return self.print_line("", data[0], data[1:])

    def bold_line(self, data):
        return self.print_line("[B] ", data[0], data[1:])

    def font_line(self, data):
        return self.print_line("[F%d] " % data[1], data[0], data[2:])

    def cut(self, data):
        self.print("[отрезка %d]" % data[0])
        return 0, bytes([1])

    def cash_box(self, data):
        self.print("[ящик %d]" % data[0])
        return 0, bytes([1])

    def feed(self, data):
        self.print("[протяжка %d]" % data[1])
        if self.submode in (2, 3):
            self.submode = 3
        return 0, bytes([1])

    @staticmethod
    def report(title, closes_session=False):
        def run(self, data):
            if self.receipt is not None:
                return ERROR_WRONG_MODE, b""
            if closes_session and not self.session_open():
                return ERROR_SESSION_CLOSED, b""
            self.print(title)
            self.doc_number += 1
            if closes_session:
                self.new_fd()
                self.last_closed_session += 1
                self.mode = MODE_SESSION_CLOSED
                for reg in list(RECEIPT_COUNTERS.values()) + [CASH_IN_COUNTER, CASH_OUT_COUNTER]:
                    self.oper[reg] = 0
                self.money[SALES_REGISTER] = 0
            return 0, bytes([1])
        return run

    @staticmethod
    def cash(sign):
        def run(self, data):
            if self.receipt is not None:
                return ERROR_WRONG_MODE, b""
            amount = from_le(data[0:5])
            drawer = self.money.get(CASH_REGISTER, 0)
            if sign < 0 and amount > drawer:
                return ERROR_NO_CASH, b""
            self.open_session_implicitly()
            self.money[CASH_REGISTER] = drawer + sign * amount
            counter = CASH_IN_COUNTER if sign > 0 else CASH_OUT_COUNTER
            self.oper[counter] = self.oper.get(counter, 0) + 1
            self.doc_number += 1
            self.print("%s %d.%02d" % ("ВНЕСЕНИЕ" if sign > 0 else "ВЫПЛАТА", amount // 100, amount % 100))
            return 0, bytes([1]) + le(self.doc_number, 2)
        return run

    def open_session_implicitly(self):
        # A register opens the session by itself with its first document.
        if self.mode == MODE_SESSION_CLOSED:
            self.mode = MODE_SESSION_OPEN
            self.new_fd()

    def not_cleared_sum(self, data):
        return 0, bytes([1]) + le(self.not_cleared, 8)

    @staticmethod
    def item(code):
        def run(self, data):
            if self.receipt is not None and self.receipt != code:
                return ERROR_WRONG_MODE, b""
            quantity, price = from_le(data[0:5]), from_le(data[5:10])
            self.open_session_implicitly()
            if self.receipt is None:
                self.receipt = code
                self.receipt_total = 0
                self.print(RECEIPT_NAMES[code])
            line_sum = quantity * price // 1000
            self.receipt_total += line_sum
            self.print("%s %d.%03d x %d.%02d = %d.%02d" % (
                cp1251(data[15:]), quantity // 1000, quantity % 1000,
                price // 100, price % 100, line_sum // 100, line_sum % 100))
            return 0, bytes([1])
        return run

    def close_check(self, data):
        if self.receipt is None:
            return ERROR_WRONG_MODE, b""
        payments = [from_le(data[i * 5:i * 5 + 5]) for i in range(4)]
        discount = int.from_bytes(data[20:22], "little", signed=True)
        total = self.receipt_total - self.receipt_total * discount // 10000
        paid = sum(payments)
        if paid < total:
            return ERROR_PAYMENT_SHORT, b""
        change = paid - total
        kind = self.receipt
        self.oper[RECEIPT_COUNTERS[kind]] = self.oper.get(RECEIPT_COUNTERS[kind], 0) + 1
        sign = 1 if kind in (0x80, 0x83) else -1
        cash_part = payments[0] - change
        self.money[CASH_REGISTER] = self.money.get(CASH_REGISTER, 0) + sign * cash_part
        if kind == 0x80:
            self.money[SALES_REGISTER] = self.money.get(SALES_REGISTER, 0) + total
            self.not_cleared += total
        text = cp1251(data[26:])
        if text:
            self.print(text)
        self.print("ИТОГ %d.%02d" % (total // 100, total % 100))
        self.receipt = None
        self.mode = MODE_SESSION_OPEN
        self.doc_number += 1
        fd = self.new_fd()
        self.print("ФД %d ФП %d" % (fd, fiscal_mark(fd)))
        return 0, bytes([1]) + le(change, 5)

    def discount(self, data):
        if self.receipt is None:
            return ERROR_WRONG_MODE, b""
        amount = from_le(data[0:5])
        self.receipt_total -= amount
        self.print("СКИДКА %d.%02d %s" % (amount // 100, amount % 100, cp1251(data[9:])))
        return 0, bytes([1])

    def cancel(self, data):
        if self.receipt is None:
            return ERROR_WRONG_MODE, b""
        self.receipt = None
        self.mode = MODE_SESSION_OPEN
        self.print("ЧЕК АННУЛИРОВАН")
        return 0, bytes([1])

    def subtotal(self, data):
        if self.receipt is None:
            return ERROR_WRONG_MODE, b""
        return 0, bytes([1]) + le(self.receipt_total, 5)

    @staticmethod
    def printout(line):
        def run(self, data):
            self.print(line)
            return 0, bytes([1])
        return run

    def repeat(self, data):
        self.print("[повтор документа]")
        return 0, bytes([1])

    def continue_print(self, data):
        self.submode = 0
        self.print("[продолжение печати]")
        return 0, bytes([1])

    def image_line(self, data):
        self.image[data[0]] = data[1:41]
        return 0, bytes([1])

    def print_image(self, data):
        self.print("[изображение %d-%d]" % (data[0], data[1]))
        return 0, bytes([1])

    def open_session(self, data):
        if self.session_open():
            return ERROR_SESSION_OPEN, b""
        self.mode = MODE_SESSION_OPEN
        self.doc_number += 1
        self.new_fd()
        self.print("СМЕНА ОТКРЫТА %d" % (self.last_closed_session + 1))
        return 0, bytes([1])

    def fn_status(self, data):
        out = bytes([3, 0, 0, 1 if self.session_open() else 0, 0])
        out += bytes([18, 6, 3, 12, 0]) + b"9999078900001234" + le(self.last_fd, 4)
        return 0, out

    def find_document(self, data):
        number = from_le(data[0:4])
        if not 1 <= number <= self.last_fd:
            return ERROR_NO_DATA, b""
        out = bytes([3, 1]) + bytes([18, 6, 3, 12, 0]) + le(number, 4)
        out += le(fiscal_mark(number), 4) + bytes([1]) + le(12345, 5)
        return 0, out

    def open_session_fn(self, data):
        if self.session_open():
            return ERROR_SESSION_OPEN, b""
        self.mode = MODE_SESSION_OPEN
        self.doc_number += 1
        fd = self.new_fd()
        session = self.last_closed_session + 1
        self.print("СМЕНА ОТКРЫТА %d" % session)
        return 0, le(session, 2) + le(fd, 4) + le(fiscal_mark(fd), 4)

    def set_tlv(self, data):
        tag, length = from_le(data[0:2]), from_le(data[2:4])
        self.print("[TLV %d: %s]" % (tag, data[4:4 + length].hex()))
        return 0, b""

    def start_correction(self, data):
        if not self.session_open():
            return ERROR_SESSION_CLOSED, b""
        self.correction_started = True
        return 0, b""

    def correction(self, data):
        if not self.correction_started:
            return ERROR_WRONG_MODE, b""
        self.correction_started = False
        amount, kind = from_le(data[0:5]), data[5]
        self.doc_number += 1
        fd = self.new_fd()
        self.print("ЧЕК КОРРЕКЦИИ %d %d.%02d" % (kind, amount // 100, amount % 100))
        return 0, le(self.doc_number, 2) + le(fd, 4) + le(fiscal_mark(fd), 4)


COMMANDS = {
    0x11: Register.get_state, 0x12: Register.bold_line, 0x13: Register.beep,
    0x17: Register.text_line, 0x1A: Register.money_reg, 0x1B: Register.oper_reg,
    0x1E: Register.write_table, 0x25: Register.cut, 0x28: Register.cash_box,
    0x29: Register.feed, 0x2F: Register.font_line,
    0x40: Register.report("X-ОТЧЕТ"), 0x41: Register.report("Z-ОТЧЕТ", True),
    0x42: Register.report("ОТЧЕТ ПО СЕКЦИЯМ"),
    0x50: Register.cash(1), 0x51: Register.cash(-1),
    0x52: Register.printout("[клише]"), 0x54: Register.printout("[реклама]"),
    0x62: Register.not_cleared_sum,
    0x80: Register.item(0x80), 0x81: Register.item(0x81),
    0x82: Register.item(0x82), 0x83: Register.item(0x83),
    0x85: Register.close_check, 0x86: Register.discount, 0x88: Register.cancel,
    0x89: Register.subtotal, 0x8C: Register.repeat, 0xB0: Register.continue_print,
    0xC0: Register.image_line, 0xC1: Register.print_image, 0xE0: Register.open_session,
    0xFF01: Register.fn_status, 0xFF0A: Register.find_document,
    0xFF0B: Register.open_session_fn, 0xFF0C: Register.set_tlv,
    0xFF35: Register.start_correction, 0xFF36: Register.correction,
}


class Faults:
    COUNTED = ("silence", "nak", "lostack", "badcrc", "nocrc", "dropbyte", "badlen", "short", "enqack")

    def __init__(self):
        self.clear()

    def clear(self):
        self.counts = {name: 0 for name in self.COUNTED}
        self.delay = 0.0
        self.errors = {}  # command code -> [code, remaining or None]

    def take(self, name):
        if self.counts[name] > 0:
            self.counts[name] -= 1
            return True
        return False

    def device_error(self, code):
        entry = self.errors.get(code)
        if entry is None:
            return None
        error, remaining = entry
        if remaining is not None:
            remaining -= 1
            if remaining <= 0:
                del self.errors[code]
            else:
                entry[1] = remaining
        return error


class Emulator:
    def __init__(self, args):
        self.args = args
        self.register = Register(args.password)
        self.faults = Faults()
        self.baud = args.baud
        self.powered = True
        self.master, self.slave = pty.openpty()
        tty.setraw(self.slave)
        attrs = termios.tcgetattr(self.slave)
        attrs[4] = attrs[5] = IDLE_SPEED
        termios.tcsetattr(self.slave, termios.TCSANOW, attrs)
        os.set_blocking(self.master, False)
        self.slave_path = os.ttyname(self.slave)
        self.log_file = open(args.log, "a", buffering=1, encoding="utf-8") if args.log else None
        self.rx = bytearray()
        self.rx_time = 0.0
        self.pending = None          # answer frame not yet acknowledged
        self.pending_sent = False    # the pending answer went out at least once
        self.pending_due = 0.0       # when the pending answer may go out
        self.pending_auto = False    # it goes out by itself when due
        self.executed = 0
        self.counts = {}
        self.frames = []
        self.selector = selectors.DefaultSelector()
        self.selector.register(self.master, selectors.EVENT_READ, self.on_master)
        self.control = None
        self.parent = os.getppid()
        self.running = True

    # --- logging ---------------------------------------------------------
    def log(self, text):
        if self.log_file:
            self.log_file.write("%s %s\n" % (time.strftime("%H:%M:%S") + ".%06d" % (time.time() % 1 * 1e6), text))

    @staticmethod
    def masked(frame):
        # The password never reaches the log in clear.
        data = bytearray(frame)
        start = 4 if len(data) > 2 and data[2] == 0xFF else 3
        for i in range(start, min(start + 4, len(data) - 1)):
            data[i] = 0xFF
        return data.hex(" ")

    # --- the line --------------------------------------------------------
    def speed_matches(self):
        attrs = termios.tcgetattr(self.slave)
        return attrs[4] == SPEEDS.get(self.baud) and attrs[5] == SPEEDS.get(self.baud)

    def wire(self, count):
        # Bits on the line: start bit, 8 data bits, stop bit.
        if self.args.pace:
            time.sleep(count * 10.0 / self.baud)

    def write(self, data, what):
        self.wire(len(data))
        self.log("OUT %s %s" % (what, data.hex(" ")))
        try:
            os.write(self.master, data)
        except OSError as error:
            self.log("write failed: %s" % error)

    def on_master(self):
        try:
            data = os.read(self.master, 4096)
        except (BlockingIOError, OSError):
            return
        if not data:
            return
        # Raw bytes may hold a password: only their count is logged here,
        # frames are logged masked once they are whole.
        if not self.powered:
            self.log("IN %d bytes lost (switched off)" % len(data))
            return
        if not self.speed_matches():
            self.log("IN %d bytes lost (wrong speed)" % len(data))
            return
        self.rx += data
        self.rx_time = time.monotonic()
        self.parse()

    def parse(self):
        while self.rx:
            first = self.rx[0]
            if first == STX:
                if len(self.rx) < 2 or len(self.rx) < self.rx[1] + 3:
                    return  # wait for the rest of the frame
                length = self.rx[1]
                frame = bytes(self.rx[:length + 3])
                del self.rx[:length + 3]
                self.wire(len(frame))
                self.on_frame(frame)
            else:
                del self.rx[0]
                self.wire(1)
                self.log("IN %02x" % first)
                if first == ENQ:
                    self.on_enq()
                elif first == ACK:
                    self.on_ack()
                elif first == NAK:
                    self.on_nak()
                else:
                    self.log("ignored byte %02x" % first)

    def drop_stale_partial(self):
        if self.rx and time.monotonic() - self.rx_time > INTER_BYTE_TIMEOUT:
            self.log("dropped incomplete frame %s" % self.masked(self.rx))
            self.rx.clear()

    def on_enq(self):
        if self.faults.take("silence"):
            self.log("ENQ ignored (silence)")
            return
        if self.pending is not None:
            self.write(bytes([ACK]), "ACK")
            if time.monotonic() >= self.pending_due:
                self.send_pending(resend=self.pending_sent)
            return
        if self.faults.take("enqack"):
            self.write(bytes([ACK]), "ACK")
            self.queue_answer(self.answer_frame(0x13, 0, bytes([1])), 0.0, False)
            self.send_pending(resend=False)
            return
        self.write(bytes([NAK]), "NAK")

    def on_ack(self):
        if self.pending is not None and self.pending_sent:
            self.log("answer acknowledged")
            self.pending = None
            self.pending_sent = False
            self.pending_auto = False

    def on_nak(self):
        if self.pending is not None and self.pending_sent:
            self.log("answer refused, sent again")
            self.send_pending(resend=True)

    def on_frame(self, frame):
        self.log("IN frame %s" % self.masked(frame))
        if self.faults.take("silence"):
            self.log("frame ignored (silence)")
            return
        if crc(frame[1:-1]) != frame[-1]:
            self.write(bytes([NAK]), "NAK")
            return
        if self.faults.take("nak"):
            self.write(bytes([NAK]), "NAK")
            return
        if self.pending is not None:
            # A new command drops an answer nobody collected.
            self.log("unread answer dropped")
            self.pending = None
        lost_ack = self.faults.take("lostack")
        if not lost_ack:
            self.write(bytes([ACK]), "ACK")
        body = frame[2:-1]
        if body[0] == 0xFF and len(body) > 1:
            code, data = 0xFF00 | body[1], body[2:]
        else:
            code, data = body[0], body[1:]
        self.frames.append(self.masked(frame))
        self.executed += 1
        key = "%02x" % code if code < 0x100 else "%04x" % code
        self.counts[key] = self.counts.get(key, 0) + 1
        error = self.faults.device_error(code)
        if error is not None and error != 0:
            answer_data = b""
        else:
            error, answer_data = self.register.execute(code, data)
        self.log("CMD %s error=%d" % (key, error))
        answer = self.answer_frame(code, error, answer_data)
        delay = (self.args.answer_delay / 1000.0) + self.faults.delay
        self.queue_answer(answer, delay, not lost_ack)

    def answer_frame(self, code, error, data):
        head = bytes([0xFF, code & 0xFF]) if code > 0xFF else bytes([code])
        content = head + bytes([error]) + data
        return bytes([STX, len(content)]) + content + bytes([crc(bytes([len(content)]) + content)])

    def queue_answer(self, frame, delay, send_when_due):
        self.pending = frame
        self.pending_sent = False
        self.pending_due = time.monotonic() + delay
        self.pending_auto = send_when_due
        if send_when_due and delay <= 0:
            self.send_pending(resend=False)

    def send_pending(self, resend):
        frame = self.pending
        if not resend:
            frame = self.damaged(frame)
        self.pending_sent = True
        self.write(frame, "frame")

    def damaged(self, frame):
        if self.faults.take("badcrc"):
            return frame[:-1] + bytes([frame[-1] ^ 0x5A])
        if self.faults.take("nocrc"):
            return frame[:-1]
        if self.faults.take("dropbyte"):
            return frame[:3] + frame[4:]
        if self.faults.take("badlen"):
            return frame[:1] + bytes([(frame[1] + 2) & 0xFF]) + frame[2:]
        if self.faults.take("short"):
            content = frame[2:3]
            return bytes([STX, 1]) + content + bytes([crc(bytes([1]) + content)])
        return frame

    def tick(self):
        self.drop_stale_partial()
        # A delayed answer goes out by itself once ready, unless its ACK was
        # lost: then it waits for an ENQ.
        if (self.pending is not None and not self.pending_sent and self.pending_auto
                and time.monotonic() >= self.pending_due):
            self.pending_auto = False
            self.send_pending(resend=False)
        if os.getppid() != self.parent:
            self.running = False

    # --- control socket --------------------------------------------------
    def open_control(self, path):
        if os.path.exists(path):
            os.unlink(path)
        self.control = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.control.bind(path)
        self.control.listen(8)
        self.control.setblocking(False)
        self.selector.register(self.control, selectors.EVENT_READ, self.on_control_accept)

    def on_control_accept(self):
        try:
            client, _ = self.control.accept()
        except OSError:
            return
        client.setblocking(False)
        buffer = bytearray()
        self.selector.register(client, selectors.EVENT_READ, lambda: self.on_control_data(client, buffer))

    def on_control_data(self, client, buffer):
        try:
            data = client.recv(4096)
        except OSError:
            data = b""
        if not data:
            self.selector.unregister(client)
            client.close()
            return
        buffer += data
        while b"\n" in buffer:
            line, _, rest = bytes(buffer).partition(b"\n")
            buffer[:] = rest
            reply = self.control_command(line.decode("utf-8", "replace").strip())
            self.log("CONTROL %s -> %s" % (line.decode("utf-8", "replace").strip(), reply[:200]))
            client.setblocking(True)
            client.sendall(reply.encode("utf-8") + b"\n")
            client.setblocking(False)

    def control_command(self, line):
        words = line.split()
        try:
            return self.dispatch(words)
        except (ValueError, IndexError, KeyError) as error:
            return "ERROR %s" % error

    def dispatch(self, words):
        reg = self.register
        if not words:
            return "ERROR empty"
        head = words[0]
        if head == "fault":
            name = words[1]
            if name == "clear":
                self.faults.clear()
            elif name == "delay":
                self.faults.delay = int(words[2]) / 1000.0
            elif name in Faults.COUNTED:
                self.faults.counts[name] = int(words[2]) if len(words) > 2 else 1
            else:
                return "ERROR unknown fault"
            return "OK"
        if head == "error":
            if words[1] == "clear":
                self.faults.errors.clear()
                return "OK"
            code = int(words[1], 16)
            error = int(words[2])
            if error == 0:
                self.faults.errors.pop(code, None)
            else:
                self.faults.errors[code] = [error, int(words[3]) if len(words) > 3 else None]
            return "OK"
        if head == "power":
            self.powered = words[1] == "on"
            if not self.powered:
                self.pending = None
            return "OK"
        if head == "baud":
            self.baud = int(words[1])
            return "OK"
        if head == "set":
            what, value = words[1], words[2]
            if what == "mode":
                reg.mode = int(value, 0)
                if reg.mode & 0x0F == MODE_RECEIPT:
                    reg.receipt = {v: k for k, v in RECEIPT_KINDS.items()}[reg.mode >> 4]
                    reg.receipt_total = 0
                else:
                    reg.receipt = None
            elif what == "money":
                reg.money[int(value)] = int(words[3])
            elif what == "oper":
                reg.oper[int(value)] = int(words[3])
            elif what == "notcleared":
                reg.not_cleared = int(value)
            elif what == "submode":
                reg.submode = int(value, 0)
            elif what == "session":
                reg.receipt = None
                reg.mode = MODE_SESSION_OPEN if value == "open" else MODE_SESSION_CLOSED
            else:
                return "ERROR unknown setting"
            return "OK"
        if head == "count":
            return str(self.executed)
        if head == "counts":
            return json.dumps(self.counts, sort_keys=True)
        if head == "frames":
            return json.dumps(self.frames)
        if head == "paper":
            return json.dumps(reg.paper, ensure_ascii=False)
        if head == "state":
            return json.dumps({
                "mode": reg.mode_byte(), "submode": reg.submode,
                "sessionOpen": reg.session_open(),
                "session": reg.last_closed_session + (1 if reg.session_open() else 0),
                "lastClosedSession": reg.last_closed_session,
                "receipt": None if reg.receipt is None else "%02x" % reg.receipt,
                "receiptTotal": reg.receipt_total, "docNumber": reg.doc_number,
                "lastFd": reg.last_fd, "notCleared": reg.not_cleared,
                "money": {str(k): v for k, v in reg.money.items()},
                "oper": {str(k): v for k, v in reg.oper.items()},
                "executed": self.executed, "powered": self.powered, "baud": self.baud,
                "paper": reg.paper,
            }, ensure_ascii=False, sort_keys=True)
        if head == "reset" and words[1:] == ["log"]:
            self.frames.clear()
            self.counts.clear()
            self.executed = 0
            return "OK"
        if head == "reset" and words[1:] == ["paper"]:
            reg.paper.clear()
            return "OK"
        return "ERROR unknown command"

    # --- main loop -------------------------------------------------------
    def serve(self):
        # A register answers a handshake at once, whatever else the machine
        # does. Where the system allows it, run ahead of ordinary work so that
        # a busy machine does not make the register miss the plug-in's short
        # handshake waits; the loop only ever waits on its files.
        try:
            os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(os.sched_get_priority_min(os.SCHED_FIFO)))
        except (AttributeError, OSError):
            pass
        while self.running:
            for key, _ in self.selector.select(timeout=0.005):
                key.data()
            self.tick()

    def close(self):
        if self.log_file:
            self.log_file.close()
        if self.control is not None:
            path = self.args.control
            self.control.close()
            if path and os.path.exists(path):
                os.unlink(path)
        if self.args.link and os.path.islink(self.args.link):
            os.unlink(self.args.link)


def main():
    parser = argparse.ArgumentParser(description="Shtrih-M register emulator",
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog=__doc__)
    parser.add_argument("--link")
    parser.add_argument("--log")
    parser.add_argument("--control")
    parser.add_argument("--baud", type=int, default=115200, choices=sorted(SPEEDS))
    parser.add_argument("--password", type=int, default=58)
    parser.add_argument("--answer-delay", type=int, default=0)
    parser.add_argument("--pace", action="store_true")
    args = parser.parse_args()

    emulator = Emulator(args)

    def stop(signum, frame):
        emulator.running = False
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    if args.link:
        if os.path.islink(args.link) or os.path.exists(args.link):
            os.unlink(args.link)
        os.symlink(emulator.slave_path, args.link)
    if args.control:
        emulator.open_control(args.control)
    print("READY %s" % emulator.slave_path, flush=True)
    try:
        emulator.serve()
    finally:
        emulator.close()


if __name__ == "__main__":
    main()

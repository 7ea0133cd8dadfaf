-- vesk.lua: Wireshark dissector for the exchanges of the VESK driver with its port dispatcher:
-- the captures vesk-pcap makes of a trace, and the hex dump (vesk-demo --pcap-hex, the driver's
-- VESK_TRACE_HEX) once text2pcap has made a capture of it:
--
--   vesk-pcap station.log -o station.pcapng
--   text2pcap -D -t ISO -l 147 wire.hex wire.pcapng
--   tshark -r station.pcapng -X lua_script:vesk.lua        (or copy it to a plugins folder)
--   tshark -r station.pcapng -X lua_script:vesk.lua -q -z vesk,stat
--
-- Link type USER0 (DLT 147). Each packet is one exchange: four bytes of the host's own (channel;
-- 3E a send or 3C a read; the result: 00 done, the dispatcher's code, FE for a code that does not
-- fit a byte, FF when the exchange raised; the flags: 01 when a read's reply reached the reply
-- handler, 80 when the exchange's duration follows, 4 bytes of microseconds, most significant
-- first), then the bytes sent or the reply. The dissector shows what the driver makes of each:
-- the command and its figure, a status reply's state with the host status code, the filling
-- figures, the counter, the reply time; and a summary per channel (Statistics > VESK channels,
-- or tshark's -z vesk,stat[,FILTER]).
--
-- Which command a read answers, and the price that turns a volume into money, are not in the
-- packet: they come from the earlier packets of the same channel, worked out on the first pass
-- and kept per frame, so a later pass or a display filter shows the same.

-- Wireshark loads every copy it finds (the plugin folders, then -X lua_script:), in one Lua
-- state, each with globals of its own over the shared ones: the first one loaded registers the
-- protocol and says so in the shared table, a later one does nothing.
if rawget(_G, "vesk_dissector_loaded") then return end
rawset(_G, "vesk_dissector_loaded", true)

local vesk = Proto("vesk", "VESK dispenser exchange")

local SEND, READ = 0x3E, 0x3C
local RAISED, CODE_TOO_BIG = 0xFF, 0xFE
local HEADER = 4
local HANDLED, REPLY_TIME, REPLY_TIME_LENGTH = 0x01, 0x80, 4
local POLL, COUNTER_READ = 1, 2
local START = 0x10
local CHANNELS = 32

-- Where the bytes sent or the reply start in the packet being dissected: after the header, and
-- after the reply time when the packet has one.
local body = HEADER

-- ---- Value names

local results = { [0] = "done", [CODE_TOO_BIG] = "failed, a code that does not fit a byte", [RAISED] = "raised" }
for code = 1, CODE_TOO_BIG - 1 do
  results[code] = "failed"
end

local mode_names = { [0] = "dispenser keys disabled", [1] = "dispenser keys enabled", [2] = "dispenser reset locked" }

-- The operator message an operation raises when one of its exchanges fails.
local CANT_PRESET = "Невозможно установить предел по литрам"
local CANT_COUNT = "Невозможно считать счетчик"
local CANT_POLL = "Can't GetSost"

-- The commands: name; the digits that follow (count, position of the hundredths digit, byte
-- order) and the unit of their figure; the operator message of a failed exchange.
local commands = {
  [0x10] = { name = "Start", failure = "Can't Start" },
  [0x20] = { name = "Stop", failure = "Невозможно остановить ТРК" },
  [0x30] = { name = "Reset", failure = "Невозможно выполнить сброс ТРК" },
  [0x40] = { name = "Volume preset", digits = 5, hundredths = 7, msb_first = true, unit = " l", failure = CANT_PRESET },
  [0x50] = { name = "Money preset", digits = 6, hundredths = 7, msb_first = true, unit = "", failure = CANT_PRESET },
  [0x60] = { name = "Mode 1", mode = 1, failure = "Невозможно выполнить настройку ТРК" },
  [0x70] = { name = "Mode 0", mode = 0, failure = "Невозможно выполнить настройку ТРК" },
  [0x80] = { name = "Mode 2", mode = 2, failure = "Невозможно выполнить настройку ТРК" },
  [0xA0] = { name = "Counter request", failure = CANT_COUNT },
  [0xD0] = { name = "Unit price", digits = 4, hundredths = 5, msb_first = false, unit = "", failure = CANT_POLL },
}
local command_names = {}
for byte, c in pairs(commands) do
  command_names[byte] = c.name
end

local place_names = { [0] = "hundredths", "tenths", "units", "tens", "hundreds", "thousands" }

-- States by the low nibble of the state byte, and the host status code each maps to (nil:
-- the hold rule decides; "byte": the whole state byte goes to the host).
local states = {
  [0x0] = { name = "idle", code = 0xC0 },
  [0x1] = { name = "passed on as it is", code = "byte" },
  [0x2] = { name = "authorised", code = 0xE1 },
  [0x3] = { name = "authorised", code = 0xE1 },
  [0x4] = { name = "passed on as it is", code = "byte" },
  [0x5] = { name = "passed on as it is", code = "byte" },
  [0x6] = { name = "passed on as it is", code = "byte" },
  [0x7] = { name = "passed on as it is", code = "byte" },
  [0x8] = { name = "flow ended or stopped, no preset", figures = true },
  [0x9] = { name = "passed on as it is", code = "byte" },
  [0xA] = { name = "flow ended or stopped, volume preset", figures = true },
  [0xB] = { name = "flow ended or stopped, money preset", figures = true },
  [0xC] = { name = "fuel flowing, no preset", code = 0xD9, figures = true },
  [0xD] = { name = "passed on as it is", code = "byte" },
  [0xE] = { name = "fuel flowing to a volume preset", code = 0xD9, figures = true },
  [0xF] = { name = "fuel flowing to a money preset", code = 0xD9, figures = true },
}
local state_names = {}
for byte = 0, 255 do
  local n = byte % 16
  state_names[byte] = string.format("state %d, %s", n, states[n].name)
end

-- ---- Fields

local f = {
  channel = ProtoField.uint8("vesk.channel", "Channel", base.DEC),
  direction = ProtoField.uint8("vesk.direction", "Direction", base.HEX, { [SEND] = "Send", [READ] = "Read" }),
  result = ProtoField.uint8("vesk.result", "Result", base.DEC, results),
  flags = ProtoField.uint8("vesk.flags", "Flags", base.HEX),
  handled = ProtoField.uint8("vesk.handled", "Reply handed to the reply handler", base.DEC, { [0] = "no", [1] = "yes" },
    HANDLED),
  has_reply_time = ProtoField.bool("vesk.has_reply_time", "Reply time follows", 8, nil, REPLY_TIME),
  reply_time = ProtoField.relative_time("vesk.reply_time", "Reply time (the exchange's start to its return)"),
  bytes = ProtoField.bytes("vesk.bytes", "Bytes sent or the reply"),
  command = ProtoField.uint8("vesk.command", "Command", base.HEX, command_names),
  digit = ProtoField.uint8("vesk.digit", "Digit byte", base.HEX),
  digit_value = ProtoField.uint8("vesk.digit.value", "Digit", base.DEC, nil, 0xF0),
  digit_position = ProtoField.uint8("vesk.digit.position", "Position", base.DEC, nil, 0x0F),
  preset_volume = ProtoField.double("vesk.preset_volume", "Volume preset (litres)"),
  preset_money = ProtoField.double("vesk.preset_money", "Money preset"),
  price = ProtoField.double("vesk.price", "Unit price"),
  mode = ProtoField.uint8("vesk.mode", "Operating mode", base.DEC, mode_names),
  read = ProtoField.uint8("vesk.read", "Read", base.DEC, { [POLL] = "Status poll", [COUNTER_READ] = "Counter read" }),
  request_frame = ProtoField.framenum("vesk.request_frame", "Counter request in frame", base.NONE, frametype.REQUEST),
  state = ProtoField.uint8("vesk.state", "State byte", base.HEX, state_names),
  host_status = ProtoField.uint8("vesk.host_status", "Host status code", base.HEX),
  hold_rule = ProtoField.bool("vesk.hold_rule", "Host status code by the hold rule"),
  limit = ProtoField.double("vesk.limit", "Limit group (the preset)"),
  limit_money = ProtoField.bool("vesk.limit_money", "Limit is money"),
  reported_limit = ProtoField.float("vesk.reported_limit", "ReportedLimit (litres)"),
  spare = ProtoField.double("vesk.spare", "Spare group"),
  volume = ProtoField.double("vesk.volume", "Volume (litres)"),
  money = ProtoField.double("vesk.money", "Money"),
  price_frame = ProtoField.framenum("vesk.price_frame", "Price command in frame", base.NONE, frametype.NONE),
  aux_flag = ProtoField.bool("vesk.aux_flag", "Auxiliary reading present", 8, nil, 0x10),
  aux_reading = ProtoField.double("vesk.aux_reading", "Auxiliary reading"),
  trailer = ProtoField.uint8("vesk.trailer", "Trailer byte", base.HEX),
  trailer_code = ProtoField.uint8("vesk.trailer_code", "Trailer code", base.HEX),
  counter = ProtoField.double("vesk.counter", "Counter (litres)"),
}

-- ---- Expert infos: name (vesk.expert.<name>), summary, group, severity

local x = {}
for _, e in ipairs({
  { "short", "Packet too short", "MALFORMED", "ERROR" },
  { "header", "Malformed header", "MALFORMED", "ERROR" },
  { "channel", "Channel outside 1..32", "PROTOCOL", "WARN" },
  { "unknown_command", "Unknown command byte", "MALFORMED", "ERROR" },
  { "length", "Wrong length for the command", "MALFORMED", "ERROR" },
  { "nondecimal", "Digit not decimal", "MALFORMED", "WARN" },
  { "position", "Digit position out of place", "MALFORMED", "WARN" },
  { "reply_length", "Reply of an unexpected length", "PROTOCOL", "WARN" },
  { "layout", "Figures not where the state puts them", "PROTOCOL", "NOTE" },
  { "trailer", "No trailer code", "PROTOCOL", "WARN" },
  { "no_reply", "Read without a handler call", "RESPONSE_CODE", "WARN" },
  { "failed", "Exchange failed", "RESPONSE_CODE", "WARN" },
  { "raised", "Exchange raised", "RESPONSE_CODE", "WARN" },
}) do
  local name, text, group, severity = e[1], e[2], e[3], e[4]
  x[name] = ProtoExpert.new("vesk.expert." .. name, text, expert.group[group], expert.severity[severity])
end

local function values(t)
  local list = {}
  for _, v in pairs(t) do
    table.insert(list, v)
  end
  return list
end
vesk.fields = values(f)
vesk.experts = values(x)

-- ---- Per-channel history, worked out in frame order on the first pass

-- The channels' history, what each frame was told of it, and what the summary counts of each.
local channels, frames, tallies

-- Wireshark calls it before every pass over a capture that starts afresh (a new file, a reload).
local function forget()
  channels = {}
  frames = {}
  tallies = {}
end
vesk.init = forget
forget()

-- What the earlier packets of the channel tell about this one: the counter request it may
-- answer, the price in force. Worked out when the frame is first seen, in frame order, and
-- kept; a frame seen again (a second pass, a click in the packet list) gets what was kept.
-- tshark -2 -R numbers the frames its read filter drops like the next one: the one kept last
-- for a number is the frame that passed.
local function history(pinfo, ch)
  local c = channels[ch]
  if not c then
    c = {}
    channels[ch] = c
  end
  if pinfo.visited and frames[pinfo.number] then return frames[pinfo.number], false end
  local h = { first = c.last == nil, request_frame = c.request_frame, price = c.price, price_frame = c.price_frame }
  if pinfo.visited then return h, false end
  frames[pinfo.number] = h
  return h, true
end

-- After the packet: what the next packets of its channel need to know.
local function note(pinfo, ch, request, price, price_command)
  local c = channels[ch]
  c.last = pinfo.number
  c.request_frame = request and pinfo.number or nil
  if price_command then
    -- The driver keeps a price whose exchange failed all the same.
    c.price = price
    c.price_frame = pinfo.number
  end
end

-- ---- Helpers

local function hundredths_text(h)
  return string.format("%d.%02d", math.floor(h / 100), h % 100)
end

local function hex(b)
  return string.format("0x%02X", b)
end

-- Rounded half away from zero to whole hundredths, as the driver rounds money: volume and
-- price in hundredths, so the product is exact.
local function money_hundredths(volume_h, price_h)
  return math.floor((volume_h * price_h + 50) / 100)
end

-- Bytes of packed decimal (two digits a byte, high nibble first) as an integer, nibbles taken
-- as they are; and the index of the first byte with a nibble above 9 (nil when all are decimal).
local function packed(tvb, offset, count)
  local value, bad = 0, nil
  for i = 0, count - 1 do
    local b = tvb(offset + i, 1):uint()
    local hi, lo = math.floor(b / 16), b % 16
    value = value * 100 + hi * 10 + lo
    if not bad and (hi > 9 or lo > 9) then bad = i end
  end
  return value, bad
end

-- Reply byte numbers count from 0 after the header.
local function reply_range(tvb, first, count)
  return tvb(body + first, count)
end

-- ---- Sends

local function dissect_digits(tvb, tree, c)
  local value, readable = 0, true
  for i = 0, c.digits - 1 do
    local r = tvb(body + 1 + i, 1)
    local b = r:uint()
    local digit, position = math.floor(b / 16), b % 16
    local place = c.msb_first and (c.digits - 1 - i) or i
    local expected = c.hundredths - place
    local item = tree:add(f.digit, r)
    item:append_text(string.format(": %d at position %d (%s)", digit, position, place_names[place]))
    item:add(f.digit_value, r)
    item:add(f.digit_position, r)
    if digit > 9 then
      item:add_tvb_expert_info(x.nondecimal, r,
        string.format("Digit byte %d (%s) is not a decimal digit: %d in its high nibble", i + 1, hex(b), digit))
      readable = false
    end
    if position ~= expected then
      item:add_tvb_expert_info(x.position, r,
        string.format("Digit byte %d (%s) has position %d where the %s (position %d) belong", i + 1, hex(b),
          position, place_names[place], expected))
    end
    value = value + digit * 10 ^ place
  end
  return readable and value or nil
end

local function dissect_send(tvb, tree, result)
  local length = tvb:len() - body
  if length < 1 then
    tree:add_proto_expert_info(x.header, "A send without bytes")
    return "send without bytes"
  end
  local r = tvb(body, 1)
  local byte = r:uint()
  local c = commands[byte]
  local item = tree:add(f.command, r)
  if not c then
    item:add_tvb_expert_info(x.unknown_command, r, "Unknown command byte " .. hex(byte))
    return "unknown command " .. hex(byte)
  end
  local info = c.name
  local expected = 1 + (c.digits or 0)
  if length ~= expected then
    item:add_tvb_expert_info(x.length, tvb(body),
      string.format("%s of %d bytes: it has %d", c.name, length, expected))
    info = info .. string.format(" (%d bytes)", length)
  end
  if c.mode then
    tree:add(f.mode, r, c.mode):set_generated()
    info = string.format("%s (%s)", info, mode_names[c.mode])
  end
  local price
  if c.digits and length == expected then
    local value = dissect_digits(tvb, item, c)
    if value then
      local field = byte == 0x40 and f.preset_volume or byte == 0x50 and f.preset_money or f.price
      local figure = hundredths_text(value) .. c.unit
      tree:add(field, tvb(body + 1, c.digits), value / 100, c.name .. ": " .. figure)
      info = info .. " " .. figure
    end
    if byte == 0xD0 then price = value end
  end
  -- A price command sets the channel's price, or makes it unknown when it is not readable.
  return info, c.failure, byte == 0xA0 and result == 0, price, byte == 0xD0
end

-- ---- Reads

-- The host status code of the state byte, as the poll maps it.
local function add_host_status(tree, r, state)
  local s = states[state % 16]
  if s.code == nil then
    tree:add(f.hold_rule, r, true):set_generated()
    local t = tree:add(r, "Host status code: 0xD1 or 0xC0 by the hold rule, on the driver's own figures")
    t:set_generated()
    t:add(r, "0xD1: the preset not reached (or the filling not started by this driver) and 0.01 l or more dispensed")
    t:add(r, "0xC0: the preset reached; the driver resets the dispenser after 71 such polls")
    t:add(r, "0xC0: less than 0.01 l dispensed; the driver resets the dispenser at once")
    return "0xD1/0xC0"
  end
  local code = s.code == "byte" and state or s.code
  local item = tree:add(f.host_status, r, code)
  item:set_generated()
  if s.code == "byte" then item:append_text(" (the state byte as it is)") end
  return hex(code)
end

-- The limit, spare and volume groups of a 10- or 13-byte reply in a state with figures.
local function dissect_figures(tvb, tree, length, state, h)
  local has_limit = math.floor(state / 2) % 2 == 1
  local spare_at = 3
  local info = ""
  if has_limit then
    local r = reply_range(tvb, 3, 3)
    local limit, bad = packed(tvb, body + 3, 3)
    local is_money = state % 2 == 1
    local item = tree:add(f.limit, r, limit / 100,
      string.format("Limit group (the preset): %s%s", hundredths_text(limit), is_money and " money" or " l"))
    item:add(f.limit_money, r, is_money):set_generated()
    if bad then
      item:add_tvb_expert_info(x.nondecimal, reply_range(tvb, 3 + bad, 1),
        string.format("R[%d] of the limit group is not packed decimal: the driver takes its nibbles as they are",
          3 + bad))
    end
    if not is_money then
      item:add(f.reported_limit, r, limit / 100):set_generated()
    elseif h.price and h.price > 0 then
      item:add(f.reported_limit, r, limit / h.price):set_generated()
    elseif h.price then
      item:add(f.reported_limit, r, 0):set_generated()
    else
      item:add(r, "ReportedLimit: unknown (no price command of this channel in the capture)"):set_generated()
    end
    spare_at = 6
  end
  local volume_at = spare_at + 3
  if volume_at + 3 > length then
    -- A 10-byte reply with the limit bit set: the volume group starts at the trailer.
    tree:add_tvb_expert_info(x.layout, reply_range(tvb, volume_at, length - volume_at),
      string.format("State %d puts the volume group at R[%d..%d], past this %d-byte reply: the driver reads the "
        .. "missing bytes as 0", state % 16, volume_at, volume_at + 2, length))
    return info
  end
  local spare, spare_bad = packed(tvb, body + spare_at, 3)
  local volume, volume_bad = packed(tvb, body + volume_at, 3)
  tree:add(f.spare, reply_range(tvb, spare_at, 3), spare / 100,
    "Spare group (not used by the driver): " .. hundredths_text(spare))
  local bad = spare_bad and spare_at + spare_bad or volume_bad and volume_at + volume_bad
  if bad then
    local b = reply_range(tvb, bad, 1):uint()
    tree:add_tvb_expert_info(x.nondecimal, reply_range(tvb, bad, 1),
      string.format("R[%d] = %s is not packed decimal: the driver keeps its running volume and money", bad, hex(b)))
    return ", volume not decimal"
  end
  tree:add(f.volume, reply_range(tvb, volume_at, 3), volume / 100, "Volume: " .. hundredths_text(volume) .. " l")
  info = string.format(", %s l", hundredths_text(volume))
  if h.price then
    local m = money_hundredths(volume, h.price)
    local item = tree:add(f.money, reply_range(tvb, volume_at, 3), m / 100,
      string.format("Money: %s (volume x the price %s)", hundredths_text(m), hundredths_text(h.price)))
    item:set_generated()
    item:add(f.price_frame, reply_range(tvb, volume_at, 3), h.price_frame):set_generated()
    info = info .. ", " .. hundredths_text(m)
  elseif h.price_frame then
    tree:add(reply_range(tvb, volume_at, 3), "Money: unknown (the price command in frame " .. h.price_frame
      .. " is not readable)"):set_generated()
  else
    tree:add(reply_range(tvb, volume_at, 3), "Money: unknown (no price command of this channel in the capture)")
      :set_generated()
  end
  return info
end

local function dissect_status(tvb, tree, length, used, h)
  if length < 2 then
    tree:add_proto_expert_info(x.reply_length,
      string.format("Status reply of %d bytes: no state byte; the reply handler refuses replies under 5 bytes", length))
    return "status reply of " .. length .. " bytes"
  end
  tree:add(reply_range(tvb, 0, 1), "Byte 0 (not examined): " .. hex(reply_range(tvb, 0, 1):uint()))
  local r = reply_range(tvb, 1, 1)
  local state = r:uint()
  local state_item = tree:add(f.state, r)
  local info = string.format("state %d (%s)", state % 16, states[state % 16].name)
  if used then info = info .. " -> " .. add_host_status(state_item, r, state) end
  if length < 5 then
    tree:add_proto_expert_info(x.reply_length,
      string.format("Status reply of %d bytes: the reply handler refuses replies under 5 bytes", length))
  elseif length < 10 or length > 13 then
    tree:add_proto_expert_info(x.reply_length,
      string.format("Status reply of %d bytes: no layout has this length; only the state and the last byte count",
        length))
  end

  local figures = states[state % 16].figures
  if length == 10 or length == 13 then
    if figures then
      info = info .. dissect_figures(tvb, tree, length, state, h)
    else
      tree:add(reply_range(tvb, 3, length - 4), "Figures: not decoded in state " .. (state % 16))
    end
  elseif length == 11 or length == 12 then
    if figures then
      tree:add_proto_expert_info(x.layout, string.format(
        "State %d carries figures, but a %d-byte reply has none: the running figures stay", state % 16, length))
    end
    local flag = reply_range(tvb, length - 5, 1)
    local flag_item = tree:add(f.aux_flag, flag)
    if flag:uint() % 32 >= 16 then
      local hundreds = reply_range(tvb, 9, 1):uint() % 16
      local rest = reply_range(tvb, 10, 1):uint()
      local tens, units = math.floor(rest / 16), rest % 16
      local value = hundreds * 100 + tens * 10 + units
      local item = tree:add(f.aux_reading, reply_range(tvb, 9, 2), value / 1000)
      if hundreds > 9 or tens > 9 or units > 9 then
        item:add_tvb_expert_info(x.nondecimal, reply_range(tvb, 9, 2),
          "The auxiliary reading is not decimal: the driver takes its nibbles as they are")
      end
      info = info .. string.format(", aux %.3f", value / 1000)
    else
      flag_item:append_text(" (no reading)")
    end
  end

  -- The trailer: R[8] of 11 and 12 bytes, else the last byte.
  if length < 1 or length > 31 then
    tree:add_proto_expert_info(x.trailer, "No trailer byte in a reply of " .. length .. " bytes: the poll fails")
    return info
  end
  local t = (length == 11 or length == 12) and reply_range(tvb, 8, 1) or reply_range(tvb, length - 1, 1)
  local trailer = t:uint()
  local trailer_item = tree:add(f.trailer, t)
  if trailer >= 0xC0 then
    trailer_item:add_tvb_expert_info(x.trailer, t,
      string.format("Trailer byte %s: its code does not fit a byte; the poll fails (ERangeError)", hex(trailer)))
    info = info .. string.format(" [trailer %s: the poll raises]", hex(trailer))
  elseif used then
    trailer_item:add(f.trailer_code, t, trailer <= 1 and 0 or trailer + 0x40):set_generated()
  end
  return info
end

local function dissect_counter(tvb, tree, length)
  if length ~= 8 then
    tree:add_proto_expert_info(x.reply_length,
      string.format("Counter reply of %d bytes: it has 8; the driver fails the read (\"%s\")", length, CANT_COUNT))
    return string.format("%d bytes", length)
  end
  tree:add(reply_range(tvb, 0, 3), "Bytes 0..2 (not interpreted)")
  local r = reply_range(tvb, 3, 5)
  local value, bad = packed(tvb, body + 3, 5)
  local item = tree:add(f.counter, r, value / 100, "Counter: " .. hundredths_text(value) .. " l")
  if bad then
    item:add_tvb_expert_info(x.nondecimal, reply_range(tvb, 3 + bad, 1),
      string.format("R[%d] of the counter is not packed decimal: the driver takes its nibbles as they are", 3 + bad))
  end
  return hundredths_text(value)
end

local function dissect_read(tvb, tree, result, handled, h)
  local length = tvb:len() - body
  -- A read answers the counter request just before it on its channel; with nothing before it
  -- in the capture, an 8-byte reply is taken for the counter.
  local kind = (h.request_frame or (h.first and handled == 1 and length == 8)) and COUNTER_READ or POLL
  local kind_item = tree:add(f.read, tvb(1, 1), kind)
  kind_item:set_generated()
  if h.request_frame then
    kind_item:add(f.request_frame, tvb(1, 1), h.request_frame):set_generated()
  elseif kind == COUNTER_READ then
    kind_item:append_text(" (by its length: no earlier packet of this channel in the capture)")
  end
  local name = kind == COUNTER_READ and "Counter read" or "Status poll"
  local failure = kind == COUNTER_READ and CANT_COUNT or CANT_POLL
  if handled ~= 1 then
    if length > 0 then
      tree:add_tvb_expert_info(x.header, tvb(body), "Reply bytes after a read without a handler call")
    end
    tree:add_proto_expert_info(x.no_reply,
      string.format("No reply reached the reply handler (\"--\"): the driver fails the read (\"%s\")", failure))
    return name .. ": no reply", failure, kind
  end
  local used = result == 0
  local info
  if kind == COUNTER_READ then
    info = dissect_counter(tvb, tree, length)
  else
    info = dissect_status(tvb, tree, length, used, h)
  end
  return name .. ": " .. info, failure, kind
end

-- ---- The packet

-- What the summary counts of each frame, kept from its first pass: its channel, whether it is a
-- status poll, a filling's start that was done, an exchange that went wrong; its reply time.
local function tally(pinfo, ch, direction, result, handled, kind, command, reply_us)
  tallies[pinfo.number] = {
    ch = ch,
    poll = kind == POLL,
    start = direction == SEND and command == START and result == 0,
    error = result ~= 0 or (direction == READ and handled == 0),
    reply_us = reply_us,
  }
end

function vesk.dissector(tvb, pinfo, tree)
  pinfo.cols.protocol = "VESK"
  local t = tree:add(vesk, tvb())
  if tvb:len() < HEADER then
    t:add_proto_expert_info(x.short, string.format("%d bytes: the header alone has %d", tvb:len(), HEADER))
    pinfo.cols.info = "too short"
    return
  end
  local ch, direction = tvb(0, 1):uint(), tvb(1, 1):uint()
  local result, flags = tvb(2, 1):uint(), tvb(3, 1):uint()
  local handled = flags % 2
  local channel_item = t:add(f.channel, tvb(0, 1))
  local dir_item = t:add(f.direction, tvb(1, 1))
  t:add(f.result, tvb(2, 1))
  local flags_item = t:add(f.flags, tvb(3, 1))
  local handled_item = flags_item:add(f.handled, tvb(3, 1))
  flags_item:add(f.has_reply_time, tvb(3, 1))
  if flags % REPLY_TIME > HANDLED then
    flags_item:add_tvb_expert_info(x.header, tvb(3, 1), "Handler byte " .. hex(flags)
      .. ": only 01 (the reply reached the handler) and 80 (the reply time follows) are flags")
  end
  body = HEADER
  local reply_us
  if flags >= REPLY_TIME then
    if tvb:len() < HEADER + REPLY_TIME_LENGTH then
      t:add_tvb_expert_info(x.short, tvb(HEADER), "The reply time is flagged, but its 4 bytes are not there")
      pinfo.cols.info = "too short for its reply time"
      return
    end
    local r = tvb(HEADER, REPLY_TIME_LENGTH)
    reply_us = r:uint()
    t:add(f.reply_time, r, NSTime.new(math.floor(reply_us / 1000000), (reply_us % 1000000) * 1000))
    body = HEADER + REPLY_TIME_LENGTH
  end
  if tvb:len() > body then t:add(f.bytes, tvb(body)) end
  local h, fresh = history(pinfo, ch)
  local info, failure, request, price, price_command, kind
  if direction == SEND then
    if handled ~= 0 then handled_item:add_tvb_expert_info(x.header, tvb(3, 1), "Handler byte set on a send") end
    pinfo.cols.src, pinfo.cols.dst = "host", string.format("ch%02d", ch)
    info, failure, request, price, price_command = dissect_send(tvb, t, result)
    info = string.format("ch%02d > %s", ch, info)
  elseif direction == READ then
    pinfo.cols.src, pinfo.cols.dst = string.format("ch%02d", ch), "host"
    info, failure, kind = dissect_read(tvb, t, result, handled, h)
    info = string.format("ch%02d < %s", ch, info)
  else
    dir_item:add_tvb_expert_info(x.header, tvb(1, 1), "Direction byte " .. hex(direction) .. ": it is 3E or 3C")
    info = string.format("ch%02d ? direction %s", ch, hex(direction))
  end
  if result == RAISED then
    t:add_proto_expert_info(x.raised, failure
      and string.format("The exchange raised: the driver takes it for a failed one and raises \"%s\"", failure)
      or "The exchange raised")
    info = info .. " [raised]"
  elseif result ~= 0 then
    local code = result == CODE_TOO_BIG and "254 or one that does not fit a byte" or tostring(result)
    t:add_proto_expert_info(x.failed, failure
      and string.format("The exchange failed with code %s: the driver raises \"%s\"", code, failure)
      or string.format("The exchange failed with code %s", code))
    info = string.format("%s [rc=%d]", info, result)
  end
  if ch == 0 or ch > CHANNELS then
    channel_item:add_tvb_expert_info(x.channel, tvb(0, 1), string.format(
      "Channel %d: the driver takes channels 1..32 only and sends nothing for another (ERangeError)", ch))
    info = info .. string.format(" [channel %d not 1..32]", ch)
  end
  if reply_us then info = info .. string.format(" (%.3f ms)", reply_us / 1000) end
  if fresh then
    note(pinfo, ch, request, price, price_command)
    local command = direction == SEND and tvb:len() > body and tvb(body, 1):uint() or nil
    tally(pinfo, ch, direction, result, handled, kind, command, reply_us)
  end
  pinfo.cols.info = info
end

-- Link type USER0 (DLT 147) is ours without any preference: the table entry of USER0 goes to
-- this dissector instead of the DLT_USER table.
DissectorTable.get("wtap_encap"):add(wtap_encaps and wtap_encaps.USER0 or wtap.USER0, vesk)

-- ---- The summary per channel: exchanges, status polls, fillings started, exchanges that went
-- wrong (failed, raised, or a read without a reply), reply times.

local function summary_text(sums)
  local lines = {
    string.rep("=", 88),
    "VESK channels: exchanges, status polls, fillings started (Start done), errors (exchanges that",
    "failed, raised or brought no reply), reply times (of the exchanges that carry one)",
    string.rep("-", 88),
    string.format("%7s %9s %7s %8s %6s %6s %10s %10s %10s", "Channel", "Exchanges", "Polls", "Fillings", "Errors",
      "Timed", "Min ms", "Mean ms", "Max ms"),
  }
  local all = { exchanges = 0, polls = 0, fillings = 0, errors = 0, timed = 0, total_us = 0 }
  local function row(name, s)
    local min, mean, max = "-", "-", "-"
    if s.timed > 0 then
      min = string.format("%.3f", s.min_us / 1000)
      mean = string.format("%.3f", s.total_us / s.timed / 1000)
      max = string.format("%.3f", s.max_us / 1000)
    end
    table.insert(lines, string.format("%7s %9d %7d %8d %6d %6d %10s %10s %10s", name, s.exchanges, s.polls, s.fillings,
      s.errors, s.timed, min, mean, max))
  end
  for ch = 0, 255 do
    local s = sums[ch]
    if s then
      row(tostring(ch), s)
      for _, k in ipairs({ "exchanges", "polls", "fillings", "errors", "timed", "total_us" }) do
        all[k] = all[k] + s[k]
      end
      if s.min_us and (not all.min_us or s.min_us < all.min_us) then all.min_us = s.min_us end
      if s.max_us and (not all.max_us or s.max_us > all.max_us) then all.max_us = s.max_us end
    end
  end
  row("all", all)
  table.insert(lines, string.rep("=", 88))
  return table.concat(lines, "\n") .. "\n"
end

-- A tap over the VESK frames (and Filter, when given) that adds up each channel's tallies.
local function summary_tap(filter, draw)
  local tap = Listener.new("frame", filter and filter ~= "" and ("vesk && (" .. filter .. ")") or "vesk")
  local sums = {}
  function tap.reset()
    sums = {}
  end
  function tap.packet(pinfo)
    local k = tallies[pinfo.number]
    if not k then return end
    local s = sums[k.ch]
    if not s then
      s = { exchanges = 0, polls = 0, fillings = 0, errors = 0, timed = 0, total_us = 0 }
      sums[k.ch] = s
    end
    s.exchanges = s.exchanges + 1
    if k.poll then s.polls = s.polls + 1 end
    if k.start then s.fillings = s.fillings + 1 end
    if k.error then s.errors = s.errors + 1 end
    if k.reply_us then
      s.timed = s.timed + 1
      s.total_us = s.total_us + k.reply_us
      if not s.min_us or k.reply_us < s.min_us then s.min_us = k.reply_us end
      if not s.max_us or k.reply_us > s.max_us then s.max_us = k.reply_us end
    end
  end
  function tap.draw()
    draw(summary_text(sums))
  end
  return tap
end

-- tshark -z vesk,stat[,FILTER]: the summary after the capture is read.
register_stat_cmd_arg("vesk,stat", function(arg)
  local filter = arg and arg:match("^vesk,stat,(.+)$")
  summary_tap(filter, function(text) io.write(text) end)
end)

-- Statistics > VESK channels: the summary in a window, made again as the capture is read.
if gui_enabled() then
  register_menu("VESK channels", function()
    local window = TextWindow.new("VESK channels")
    local tap = summary_tap(nil, function(text) window:set(text) end)
    window:set_atclose(function() tap:remove() end)
    retap_packets()
  end, MENU_STAT_GENERIC)
end

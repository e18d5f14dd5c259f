-- The scenarios' controller script. It reports what happens as JSON arrays, and takes audio over UDP: a
-- big-endian 64-bit sample index, then the samples.

local EVENT, ECHO = 1, 2
local HEADER_SIZE = 8

local function json(value)
  if type(value) == "string" then
    return '"' .. value:gsub('[%c"\\]', function(c) return ("\\u%04x"):format(c:byte()) end) .. '"'
  elseif type(value) ~= "table" then
    return value == nil and "null" or tostring(value)
  end
  local members = {}
  for key, member in pairs(value) do members[#members + 1] = json(tostring(key)) .. ":" .. json(member) end
  return "{" .. table.concat(members, ",") .. "}"
end

function emit(...)
  local parts = {}
  for i = 1, select("#", ...) do parts[i] = json((select(i, ...))) end
  raat.session.send_message(EVENT, "[" .. table.concat(parts, ",") .. "]")
end

local function reporter(name)
  return function(...) emit(name, ...) end
end

raat.session.set_client_type("scenario")
raat.session.message_handlers.echo = function(kind, body) raat.session.send_message(ECHO, kind .. ":" .. body) end
raat.output.message_handlers.report = reporter("output")
raat.volume.state_change_handlers.report = reporter("volume")
raat.source_selection.state_change_handlers.report = reporter("source")
raat.transport.control_handlers.report = reporter("control")

function setup(rate, bits, channels)
  format = { sample_type = "pcm", sample_rate = rate, bits_per_sample = bits, channels = channels }
  raat.output.setup(format, {
    on_setup = function(succeeded, result)
      if succeeded then token = result end
      emit("setup", succeeded, result)
    end,
    on_output_lost = reporter("lost"),
  })
end

-- The index of the last datagram that the stream took, by which the scenario tells one that was lost.
last_taken = -1

-- Returns the port.
function open_stream()
  audio = stream.new(format, 10 * format.sample_rate)
  local frame_size = format.channels * format.bits_per_sample // 8
  local header, payload = buffer.new(HEADER_SIZE), buffer.new(65536)
  local socket = uv.new_udp()
  assert(socket:bind("0.0.0.0", 0))
  uv.udp_recv_start_noalloc(socket, function(failure, data, size)
    assert(not failure, failure)
    header:set_string(0, data, 0, HEADER_SIZE)
    payload:set_string(0, data, HEADER_SIZE, size - HEADER_SIZE)
    local index = header:get_int64_be(0)
    audio:write(index, 0, 0, payload, (size - HEADER_SIZE) // frame_size)
    last_taken = index
  end)
  return socket:getsockname().port
end

-- Returns the start time.
function start(lead_ns, index)
  local time = raat.output.get_local_time(token) + lead_ns
  raat.output.start(token, time, index, audio)
  return time
end

function stop_after(frames)
  local timer = uv.new_timer()
  timer:start(5, 5, function()
    if audio:get_stats().samples_out < frames then return end
    timer:close()
    raat.output.stop(token)
    emit("stopped", audio:get_stats())
  end)
end

// A second client written by someone else, the "openrgb" package (0.1.2), against the same
// running program. It never asks for a protocol version, so the server must treat it as a
// protocol-0 client: controller blocks without the vendor, the modes' brightness fields and the
// zones' segments, and no unrequested "device list updated" notices (it takes whatever packet
// comes next as the answer). Its view of the four devices must agree with the first client's,
// and its direct colours must reach the keyboard exactly; it stays connected while the mouse is
// unplugged, and is told nothing of it until it asks.
//
// Known faults of this package, none of which the checks below rely on: its update-LEDs data
// size leaves out the field itself, its client name has no terminator (the server takes both),
// and its updateZoneLeds sends the whole-device packet id with a zone body (not used here).
"use strict"
const assert = require("assert")
const { OpenRGBClient } = require("openrgb")

// A mode as the first client reports it: that client zeroes what the mode's flags say it lacks.
function asFirstClientSeesIt (m) {
  const hasSpeed = (m.flags & 0x1) !== 0
  const hasDirection = (m.flags & 0xE) !== 0
  const hasColors = (m.flags & 0xE0) !== 0 && m.colors.length > 0
  return {
    name: m.name,
    value: m.value,
    flags: m.flags,
    speedMin: hasSpeed ? m.speedMin : 0,
    speedMax: hasSpeed ? m.speedMax : 0,
    speed: hasSpeed ? m.speed : 0,
    direction: hasDirection ? m.direction : 0,
    colorMin: hasColors ? m.colorMin : 0,
    colorMax: hasColors ? m.colorMax : 0,
    colorMode: m.colorMode,
    colors: hasColors ? m.colors : [],
  }
}

function sameDevice (mine, theirs) {
  const what = theirs.name + " (" + theirs.deviceId + ")"
  assert.strictEqual(mine.type, theirs.type, what + ": type")
  for (const k of ["name", "version", "serial", "location"]) {
    assert.strictEqual(mine[k], theirs[k], what + ": " + k)
  }
  assert.strictEqual(mine.desc, theirs.description, what + ": description")
  assert.strictEqual(mine.activeMode, theirs.activeMode, what + ": active mode")
  assert.deepStrictEqual(mine.modes.map(asFirstClientSeesIt),
                         theirs.modes.map((m) => asFirstClientSeesIt(m)), what + ": modes")
  const zone = (z) => [z.name, z.type, z.ledsMin, z.ledsMax, z.ledsCount]
  assert.deepStrictEqual(mine.zones.map(zone), theirs.zones.map(zone), what + ": zones")
  assert.deepStrictEqual(mine.leds.map((l) => l.name), theirs.leds.map((l) => l.name),
                         what + ": LED names")
  // Colours only in number here: a running effect changes them between the two reads.
  assert.strictEqual(mine.colors.length, theirs.colors.length, what + ": colours")
}

// `first` is the first client (connected, version 4); `dump` and `until` as in client.js. The
// second client stays connected, for checkSecondClientAfterUnplug.
async function checkSecondClient ({ port, first, dump, until }) {
  const client = new OpenRGBClient({ host: "127.0.0.1", port, name: "qv5307 e2e, second client" })
  await client.connect()
  const count = await client.getControllerCount()
  assert.strictEqual(count, 4, "the second client counts four controllers")
  const expected = await first.getAllControllerData()
  const mine = []
  for (let i = 0; i < count; i++) mine.push(await client.getDeviceController(i))
  console.log("second client (openrgb 0.1.2, protocol 0):")
  for (const d of mine) {
    console.log("  " + d.name + " (type " + d.type + "): " + d.modes.length + " modes, " +
                d.zones.map((z) => z.name + " " + z.ledsCount).join(", ") + ", " + d.leds.length +
                " LEDs")
  }
  mine.forEach((d, i) => sameDevice(d, expected[i]))
  const types = mine.map((d) => d.type).sort()
  assert.deepStrictEqual(types, [5, 6, 7, 8], "keyboard, mouse, mousemat, headset")

  // Direct colours, a different one for each key: each arrives in the keyboard's frame once.
  const kb = mine.findIndex((d) => d.type === 5)
  const colours = mine[kb].leds.map((_, i) => ({ red: 0x10 + i, green: 0xC0 - i, blue: 0x5A }))
  await client.setCustomMode(kb)
  await client.updateLeds(kb, colours)
  const counts = (frame) => {
    const seen = new Map()
    for (let i = 0; i + 2 < frame.length; i += 3) {
      const key = frame.readUIntBE(i, 3)
      seen.set(key, (seen.get(key) || 0) + 1)
    }
    return colours.map((c) => seen.get((c.red << 16) | (c.green << 8) | c.blue) || 0)
  }
  await until("the second client's frame", async () =>
    counts((await dump()).frame).every((n) => n === 1))
  const shown = await client.getDeviceController(kb)
  assert.strictEqual(shown.activeMode, 0, "Direct after the second client's custom mode")
  assert.deepStrictEqual(shown.colors, colours, "the keyboard's colours as the second client sent")

  // A device past the first: the pad's colours, read back by both clients.
  const pad = mine.findIndex((d) => d.type === 7)
  const padColours = mine[pad].leds.map((_, i) => ({ red: 0xF0, green: i, blue: 0x0F + i }))
  await client.updateLeds(pad, padColours)
  await until("the pad's colours", async () => {
    const c = (await first.getControllerData(pad)).colors
    return JSON.stringify(c.map(({ red, green, blue }) => ({ red, green, blue }))) ===
           JSON.stringify(padColours)
  })
  assert.deepStrictEqual((await client.getDeviceController(pad)).colors, padColours)
  return client
}

// An answer within `ms`, or a failure that says what was asked.
function answer (what, promise, ms = 5000) {
  let timer
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error("the second client got no answer to " + what)), ms)
  })
  return Promise.race([promise, late]).finally(() => clearTimeout(timer))
}

// After the mouse was unplugged with the second client connected: it was sent no notice (it
// would take it for the answer to its next request), sees the three devices left, and its end
// of the connection is answered by the server closing its own.
async function checkSecondClientAfterUnplug (client) {
  assert.strictEqual(await answer("the count", client.getControllerCount()), 3,
                     "the second client's next answer is the count of three")
  const types = []
  for (let i = 0; i < 3; i++) {
    types.push((await answer("controller " + i, client.getDeviceController(i))).type)
  }
  assert.deepStrictEqual(types.sort(), [5, 7, 8], "the mouse is gone for the second client")
  // The package keeps its socket as promise-socket's stream (pinned version).
  const closed = new Promise((resolve) => client.socket.stream.once("close", resolve))
  await answer("its disconnect", client.disconnect())
  await answer("its end of the connection (the server's close)", closed)
  console.log("openrgb client: all checks passed")
}

module.exports = { checkSecondClient, checkSecondClientAfterUnplug }

// Drives the program (QV_PROGRAM) on its four simulated devices through the lighting network
// server with the "openrgb-sdk" client: lists the controllers, sets a mode and reads the
// keyboard's settings record back from the simulator, streams direct colours and reads the
// frame the keyboard got and its host-driven record, takes the mode back, lets a second client
// ("openrgb", second_client.js) read and drive the same devices, then unplugs the mouse and waits
// for the list to change.
"use strict"
const { spawn } = require("child_process")
const net = require("net")
const assert = require("assert")
const path = require("path")
const { Client } = require("openrgb-sdk")
const { checkSecondClient, checkSecondClientAfterUnplug } = require("./second_client")

const home = process.env.QV_HOME
const env = Object.assign({}, process.env, {
  QT_QPA_PLATFORM: "offscreen",
  QV5307_SIMULATE: "keyboard,mouse,mousepad,headset",
  QV5307_SDK_SERVER: "127.0.0.1:0",
  QV5307_AUDIO_RECORD: "none",
  QV5307_QUIT_AFTER_MS: "120000",
  XDG_DATA_HOME: path.join(home, "data"),
  XDG_CONFIG_HOME: path.join(home, "config"),
  XDG_STATE_HOME: path.join(home, "state"),
})
const program = spawn(process.env.QV_PROGRAM, [], { env, stdio: ["pipe", "pipe", "inherit"] })
let output = ""
const waiters = []
program.stdout.on("data", (chunk) => {
  output += chunk.toString()
  for (const w of waiters.slice()) w()
})
program.on("exit", (code) => {
  for (const w of waiters.slice()) w()
})

// The first line of standard output after `from` that starts with `prefix`.
function line (prefix, from, ms = 20000) {
  return new Promise((resolve, reject) => {
    const check = () => {
      const rest = output.slice(from)
      const at = rest.indexOf(prefix)
      if (at >= 0) {
        const end = rest.indexOf("\n", at)
        if (end >= 0) {
          waiters.splice(waiters.indexOf(check), 1)
          clearTimeout(timer)
          resolve(rest.slice(at + prefix.length, end).trim())
          return true
        }
      }
      return false
    }
    const timer = setTimeout(() => {
      waiters.splice(waiters.indexOf(check), 1)
      reject(new Error("no \"" + prefix + "\" from the program"))
    }, ms)
    waiters.push(check)
    check()
  })
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms))
const send = (command) => program.stdin.write(command + "\n")
async function dump () {
  const from = output.length
  send("dump")
  const record = Buffer.from(await line("sim-record ", from), "hex")
  const frame = Buffer.from(await line("sim-frame ", from), "hex")
  return { record, frame }
}
async function frames () {
  const from = output.length
  send("stats")
  return Number(/frames=(\d+)/.exec(await line("sim-stats", from))[1])
}
async function until (what, test, ms = 20000) {
  const end = Date.now() + ms
  for (;;) {
    const value = await test()
    if (value) return value
    if (Date.now() > end) throw new Error("timed out waiting for " + what)
    await sleep(200)
  }
}

async function main () {
  const port = Number((await line("sdk-server ", 0)).split(":")[1])
  const client = new Client("qv5307 e2e", port, "127.0.0.1")
  await client.connect()
  assert.strictEqual(client.protocolVersion, 4, "the server's version 4 negotiated")

  // All four devices, once each has been read.
  const devices = await until("four controllers", async () => {
    const n = await client.getControllerCount()
    if (n < 4) return null
    return client.getAllControllerData()
  })
  const byType = {}
  for (const d of devices) byType[d.type] = d
  console.log("controllers:")
  for (const d of devices) {
    console.log("  " + d.deviceId + " " + d.name + " (type " + d.type + ", " + d.version + ", " +
                d.location + "): " + d.modes.map((m) => m.name).join(", "))
    for (const z of d.zones) console.log("      zone " + z.name + ": " + z.ledsCount + " LEDs")
  }
  const keyboard = byType[5]
  assert(keyboard && byType[6] && byType[7] && byType[8], "keyboard, mouse, mousemat, headset")
  // The 61-key keyboard as a matrix zone of its keys; the pad's 15 lights.
  assert.strictEqual(keyboard.zones.length, 1)
  assert.strictEqual(keyboard.zones[0].type, 2, "a matrix zone")
  assert.strictEqual(keyboard.zones[0].ledsCount, 61)
  assert.strictEqual(keyboard.leds.length, 61)
  const matrix = keyboard.zones[0].matrix
  assert(matrix && matrix.height === 5, "five key rows")
  const placed = matrix.keys.flat().filter((k) => k !== undefined)
  assert.strictEqual(new Set(placed).size, placed.length, "every key placed once")
  assert(keyboard.leds.some((l) => /Esc/i.test(l.name)), "keys are named")
  assert.strictEqual(byType[7].zones[0].ledsCount, 15)
  for (const d of devices) {
    const total = d.zones.reduce((n, z) => n + z.ledsCount, 0)
    assert.strictEqual(total, d.leds.length, d.name + ": zones cover the LEDs")
    assert.strictEqual(d.colors.length, d.leds.length)
    assert.strictEqual(d.modes[0].name, "Direct")
  }

  // A mode with speed, brightness, direction and a colour reaches the keyboard's record. First
  // another mode, so that the record holds what the program writes (its profile's switches,
  // not the simulator's factory ones) and only the lighting bytes may differ after.
  const modeIndex = keyboard.modes.findIndex((m, i) => i > 0 && (m.flags & 0x51) === 0x51 &&
                                              i !== keyboard.activeMode)
  assert(modeIndex > 0, "an effect with speed, brightness and a colour")
  const mode = keyboard.modes[modeIndex]
  // A mode whose code the keyboard's record does not hold yet, so that the record waited for
  // below is one the program wrote.
  const factory = (await dump()).record
  const firstIndex = keyboard.modes.findIndex((m, i) => i > 0 && i !== modeIndex &&
                                              m.value !== factory[1] && m.value !== mode.value &&
                                              m.value !== 29 && m.value !== 30)
  assert(firstIndex > 0, "another effect to start from")
  await client.updateMode(keyboard.deviceId, firstIndex)
  const before = await until("the first mode's record", async () => {
    const r = (await dump()).record
    return r[1] === keyboard.modes[firstIndex].value ? r : null
  })
  await client.updateMode(keyboard.deviceId, {
    id: modeIndex, speed: 3, brightness: 2, direction: 1,
    colors: [{ red: 0x12, green: 0x34, blue: 0x56 }],
  })
  const record = await until("the settings record", async () => {
    const r = (await dump()).record
    return r[1] === mode.value && r[6] === 0x12 ? r : null
  })
  const expected = Buffer.from(before)
  expected[1] = mode.value
  expected[2] = 2
  expected[3] = 4 - 3
  if (mode.flags & 0x2) expected[4] = 1
  expected[5] = 0
  expected[6] = 0x12
  expected[7] = 0x34
  expected[8] = 0x56
  expected[16] = record[16]
  assert.deepStrictEqual([...record], [...expected], "the record byte for byte")
  const shown = await client.getControllerData(keyboard.deviceId)
  assert.strictEqual(shown.activeMode, modeIndex)

  // Direct colours: every key one colour, then one key another; the frames carry exactly them.
  const colour = { red: 0x21, green: 0x43, blue: 0x65 }
  await client.updateLeds(keyboard.deviceId, Array(61).fill(colour))
  const isColour = (f, at, c) => f[at] === c.red && f[at + 1] === c.green && f[at + 2] === c.blue
  const triples = (f, c) => {
    let n = 0
    for (let i = 0; i + 2 < f.length; i += 3) if (isColour(f, i, c)) n++
    return n
  }
  await until("the direct frame", async () => triples((await dump()).frame, colour) === 61)
  const other = { red: 0xFE, green: 0x01, blue: 0x80 }
  await client.updateSingleLed(keyboard.deviceId, 0, other)
  const frame = await until("the single LED", async () => {
    const f = (await dump()).frame
    return triples(f, other) === 1 ? f : null
  })
  assert.strictEqual(triples(frame, colour), 60)
  // Unchanged colours are not sent again and again (a refresh a second at most).
  const a = await frames()
  await sleep(2000)
  const b = await frames()
  console.log("frames while the colours stood still for 2 s: " + (b - a))
  assert(b - a <= 4, "unchanged frames are not resent: " + (b - a) + " in 2 s")
  const direct = await client.getControllerData(keyboard.deviceId)
  assert.strictEqual(direct.activeMode, 0, "Direct is the active mode")
  // The keyboard shows the frames only in its host-driven mode: its record says so, the other
  // bytes as the mode before left them; a mode chosen again gives the keyboard that mode back.
  const hostDriven = Buffer.from(record)
  hostDriven[1] = 0xFE
  const inDirect = (await dump()).record
  hostDriven[16] = inDirect[16]
  assert.deepStrictEqual([...inDirect], [...hostDriven], "the host-driven record in Direct")
  await client.updateMode(keyboard.deviceId, modeIndex)
  await until("the mode's record again", async () => (await dump()).record[1] === mode.value)

  // A second, independent client sees the same four devices and drives the keyboard's frame.
  const second = await checkSecondClient({ port, first: client, dump, until })

  // The mouse unplugged: connected clients are told, and the list has three. (This client
  // only passes the notice on while it waits for an answer, so a plain socket watches for it.)
  const watcher = net.connect(port, "127.0.0.1")
  let received = Buffer.alloc(0)
  watcher.on("data", (d) => { received = Buffer.concat([received, d]) })
  const header = (id, size) => {
    const b = Buffer.alloc(16 + size)
    b.write("ORGB", 0, "ascii")
    b.writeUInt32LE(id, 8)
    b.writeUInt32LE(size, 12)
    return b
  }
  const versionRequest = header(40, 4)
  versionRequest.writeUInt32LE(4, 16)
  watcher.write(versionRequest)
  await until("the watcher's version answer", async () => received.length >= 20)
  send("mouse unplug")
  await until("the device list notice", async () => {
    for (let at = 20; at + 16 <= received.length; at += 16 + received.readUInt32LE(at + 12)) {
      if (received.readUInt32LE(at + 8) === 100) return true
    }
    return false
  }, 15000)
  watcher.destroy()
  await until("three controllers", async () => (await client.getControllerCount()) === 3)
  const left = await client.getAllControllerData()
  assert(!left.some((d) => d.type === 6), "the mouse is gone")
  await checkSecondClientAfterUnplug(second)

  client.disconnect()
  send("quit")
  console.log("openrgb-sdk client: all checks passed")
}

main().then(() => {
  setTimeout(() => process.exit(0), 3000).unref()
  program.on("exit", () => process.exit(0))
}, (error) => {
  console.error("FAILED: " + (error && error.stack ? error.stack : error))
  console.error(output.split("\n").filter((l) => !/^sim-frame/.test(l)).slice(-20).join("\n"))
  program.kill()
  process.exit(1)
})

-- wrk: POST a leaderboard request for a random stored player.
local players = tonumber(os.getenv("BENCH_PLAYERS") or "1000000")
local path = os.getenv("BENCH_PATH") or "/leaderboard"
local headers = { ["Content-Type"] = "application/x-www-form-urlencoded" }
local threads = 0

function setup(thread)
  threads = threads + 1
  thread:set("seed", threads)
end

function init(args)
  math.randomseed(seed or 1)
end

request = function()
  local body = '{"unique":"bench-' .. math.random(0, players - 1) .. '"}'
  return wrk.format("POST", path, headers, body)
end

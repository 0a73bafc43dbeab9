"""The environments under each library's own checker, and played against the rules."""

import random

import pytest

from flipstone import Position, search

np = pytest.importorskip("numpy")
gymnasium = pytest.importorskip("gymnasium")
pettingzoo = pytest.importorskip("pettingzoo")

from gymnasium.utils.env_checker import check_env  # noqa: E402
from pettingzoo.test import api_test  # noqa: E402

import flipstone.envs.gym  # noqa: E402
import flipstone.envs.vector  # noqa: E402
from flipstone.envs import pettingzoo as zoo  # noqa: E402
from flipstone.envs.gym import ENV_ID, ReversiEnv, random_opponent  # noqa: E402
from flipstone.envs.vector import ReversiVectorEnv  # noqa: E402


def legal_cells(position):
    cells = [m.cell for m in position.legal_moves()]
    return cells or ([64] if position.must_pass() else [])


@pytest.mark.parametrize("kwargs", [{}, {"side": 2, "reward": "margin", "opponent_depth": 1}])
def test_gymnasium_checker_passes(kwargs):
    env = gymnasium.make(ENV_ID, **kwargs)
    check_env(env.unwrapped)
    env.close()


@pytest.mark.parametrize("side, reward", [(1, "sign"), (2, "margin")])
def test_a_gym_episode_follows_the_rules_and_ends_with_the_result(side, reward):
    env = ReversiEnv(side=side, opponent=random_opponent, reward=reward)
    rng = random.Random(side)
    observation, info = env.reset(seed=5)
    passes = 0
    for _ in range(130):
        position = info["position"]
        assert position.turn == side
        assert info["action_mask"].nonzero()[0].tolist() == legal_cells(position)
        own = position.black if side == 1 else position.white
        assert observation[0].flatten().nonzero()[0].tolist() == [c for c in range(64) if own >> c & 1]
        assert (observation[3] == (side == 1)).all()
        action = rng.choice(legal_cells(position))
        passes += action == 64
        observation, reward_value, terminated, truncated, info = env.step(action)
        assert not truncated
        if terminated:
            break
        assert reward_value == 0
    final = info["position"]
    assert terminated and final.is_over()
    lead = final.margin() * (1 if side == 1 else -1)
    assert reward_value == (lead if reward == "margin" else np.sign(lead))
    # The history shows every ply: the agent's, the opponent's and the forced passes.
    assert Position.from_transcript(final.transcript()) == final


def test_the_default_opponent_is_the_engine_and_an_illegal_action_loses():
    env = ReversiEnv(opponent_depth=2)
    _, info = env.reset()
    _, _, _, _, info = env.step(19)
    after_d3 = Position().play("d3")
    assert info["position"] == after_d3.play(search(after_d3, 2, evaluation="classic").moves[0])
    _, reward, terminated, _, info = env.step(0)
    assert (reward, terminated, info["illegal_action"]) == (-1.0, True, True)


def test_the_vector_env_plays_each_board_as_the_single_env_does():
    n = 6
    vector = ReversiVectorEnv(num_envs=n, opponent_depth=1, side=2, reward="margin")
    singles = [ReversiEnv(opponent_depth=1, side=2, reward="margin") for _ in range(n)]
    observations, info = vector.reset(seed=1)
    single = [env.reset() for env in singles]
    rng = np.random.default_rng(3)
    ended = np.zeros(n, bool)
    restarted = False
    for _ in range(80):
        for i, (obs, inf) in enumerate(single):
            assert (observations[i] == obs).all() and (info["action_mask"][i] == inf["action_mask"]).all()
        actions = np.array([rng.choice(m.nonzero()[0]) if m.any() else 0 for m in info["action_mask"]])
        observations, rewards, terminated, truncated, info = vector.step(actions)
        for i, env in enumerate(singles):
            if ended[i]:  # next-step autoreset: this step started the board again
                single[i] = env.reset()
                assert not terminated[i] and rewards[i] == 0
                restarted = True
                continue
            obs, reward, done, _, inf = env.step(int(actions[i]))
            single[i] = (obs, inf)
            assert (rewards[i], terminated[i]) == (reward, done)
        ended = terminated
    assert restarted and not truncated.any()


def test_make_vec_builds_the_vector_env():
    env = gymnasium.make_vec(ENV_ID, num_envs=3, vectorization_mode="vector_entry_point", opponent_depth=1)
    observations, info = env.reset(seed=0)
    assert isinstance(env.unwrapped, ReversiVectorEnv) and observations.shape == (3, 4, 8, 8)
    _, rewards, terminated, _, info = env.step(np.array([0, 19, 64]))
    assert terminated.tolist() == [True, False, True] and rewards.tolist() == [-1.0, 0.0, -1.0]
    assert info["illegal_action"].tolist() == [True, False, True]


@pytest.mark.filterwarnings("ignore:We recommend agents to be named")
@pytest.mark.parametrize("make", [zoo.env, zoo.raw_env, lambda: zoo.raw_env(reward="margin")])
def test_pettingzoo_api_test_passes(make):
    api_test(make(), num_cycles=300)


def test_a_pettingzoo_game_follows_the_rules_and_pays_the_result():
    env = zoo.raw_env(reward="margin")
    env.reset(seed=0)
    rng = random.Random(9)
    position = Position()
    paid = {}
    for agent in env.agent_iter(200):
        observation, reward, termination, _, _ = env.last()
        if termination:
            paid[agent] = reward
            env.step(None)
            continue
        assert agent == ("black", "white")[position.turn - 1]
        assert observation["action_mask"].nonzero()[0].tolist() == legal_cells(position)
        action = rng.choice(legal_cells(position))
        position = position.pass_turn() if action == 64 else position.play((action % 8, action // 8))
        env.step(action)
    assert position.is_over() and env.position == position and not env.agents
    lead = position.margin()
    assert paid == {"black": lead, "white": -lead}


def test_a_pettingzoo_illegal_action_loses_for_its_agent():
    env = zoo.raw_env()
    env.reset()
    env.step(0)
    assert env.rewards == {"black": -1.0, "white": 1.0} and all(env.terminations.values())



def test_a_step_after_the_episode_ended_is_refused_until_reset():
    env = ReversiEnv(opponent=random_opponent)
    _, info = env.reset(seed=1)
    terminated = False
    while not terminated:
        _, reward, terminated, _, info = env.step(int(np.flatnonzero(info["action_mask"])[0]))
    assert reward in (-1.0, 0.0, 1.0) and not info.get("illegal_action")
    for action in (19, 0):
        with pytest.raises(ValueError, match="the episode has ended: call reset"):
            env.step(action)
    env.reset()
    env.step(0)  # an illegal action ends an episode too
    with pytest.raises(ValueError, match="the episode has ended"):
        env.step(19)
    env.reset()
    assert env.step(19)[1] == 0.0


def three_envs():
    vector = ReversiVectorEnv(num_envs=2, opponent_depth=1)
    vector.reset(seed=0)
    single = ReversiEnv(opponent_depth=1)
    single.reset(seed=0)
    aec = zoo.raw_env()
    aec.reset()
    return {
        "single": lambda a: single.step(a),
        "vector": lambda a: vector.step(np.array([a, a])),
        "pettingzoo": lambda a: aec.step(a),
    }


@pytest.mark.parametrize("env", ["single", "vector", "pettingzoo"])
@pytest.mark.parametrize("action", [19.9, 19.0, "19", True], ids=["float", "whole float", "str", "bool"])
def test_actions_that_are_not_integers_are_refused(env, action):
    step = three_envs()[env]
    with pytest.raises(TypeError, match="integer"):
        step(action)
    step(np.int64(19))  # a numpy integer is an action, and the refused one changed nothing


@pytest.mark.parametrize("kind", [int, np.int64, np.uint8, lambda c: np.array(c)])
def test_an_opponent_may_answer_an_int_or_a_numpy_integer(kind):
    env = ReversiEnv(opponent=lambda position, rng: kind(position.legal_moves()[0].cell))
    env.reset(seed=0)
    _, _, _, _, info = env.step(19)
    assert info["position"] == Position().play("d3").play(Position().play("d3").legal_moves()[0])


@pytest.mark.parametrize(
    "make", [lambda d: ReversiEnv(opponent_depth=d), lambda d: ReversiVectorEnv(2, opponent_depth=d)]
)
@pytest.mark.parametrize("depth", [0, -1, 1.5, None])
def test_a_bad_opponent_depth_is_refused_when_the_env_is_made(make, depth):
    with pytest.raises(ValueError, match="opponent_depth must be a whole number at least 1"):
        make(depth)
